// zelqmidi-listen: `zelqmidi listen` as a program of its own, the only one
// that loads libaubio and the sound libraries behind it. zelqmidi runs it
// with its own command line, so help, messages and exit statuses are those
// of `zelqmidi listen`.
#include <csignal>

#include "tools/zelqmidi/commands/command_line.h"
#include "tools/zelqmidi/commands/commands.h"

int main(int argc, char** argv) {
  // A reader that went away (a closed "| tee") is a write error to report,
  // not a reason to die before the private work directory is removed.
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<CLI::App> app = MakeCommandLine();
  CommandRunner runner;
  AddListenCommand(*app, runner);
  return RunCommandLine(*app, runner, argc, argv);
}
