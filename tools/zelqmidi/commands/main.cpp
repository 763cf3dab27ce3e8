// zelqmidi: the command-line host of the library.
#include <csignal>

#include "tools/zelqmidi/commands/command_line.h"
#include "tools/zelqmidi/commands/commands.h"
#include "tools/zelqmidi/commands/listen_launcher.h"
#include "tools/zelqmidi/common/standard_error_messages.h"

int main(int argc, char** argv) {
  MoveReportFlagsBehindCommand(argc, argv);
  // Before anything is set up: listen runs as a program of its own.
  if (ChoosesListen(argc, argv)) return RunListenProgram(argv);
    // A reader that went away (a closed "| tee") is a write error to report,
    // not a reason to die before the private work directory is removed.
    // Windows has no such signal: the write fails there anyway.
#if defined(SIGPIPE)
  std::signal(SIGPIPE, SIG_IGN);
#endif
  ShowLibraryMessagesOnStandardError();
  std::unique_ptr<CLI::App> app = MakeCommandLine();
  CommandRunner runner;
  AddConvertCommand(*app, runner);
  AddRecordCommand(*app, runner);
  AddListenLauncher(*app, runner, argv);
  AddShowCommand(*app, runner);
  return RunCommandLine(*app, runner, argc, argv);
}
