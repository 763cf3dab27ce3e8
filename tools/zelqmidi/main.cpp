#include <CLI/CLI.hpp>

#include <cstdio>

#include "zelqmidi/commands.h"
#include "zelqmidi/zelqmidi.h"

int main(int argc, char** argv) {
  CLI::App app{"zelqmidi: turn pitch-tracker logs and sound into MIDI files"};
  app.require_subcommand(1);
  bool showVersion = false;
  app.add_flag("--version", showVersion, "Print the version and the library's number");

  CommandRunner runner;
  AddConvertCommand(app, runner);
  AddRecordCommand(app, runner);
  AddListenCommand(app, runner);
  AddShowCommand(app, runner);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    if (showVersion) {
      std::printf("zelqmidi %s (library number 0x%08X)\n", ZELQMIDI_VERSION, GetNumber());
      return 0;
    }
    app.exit(error);
    return 2;
  }
  return runner ? runner() : 2;
}
