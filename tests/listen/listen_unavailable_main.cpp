// The zelqmidi command as built without libaubio, reduced to `listen`: the
// subcommand still exists and says that it is not available.
#include <CLI/CLI.hpp>

#include "tools/zelqmidi/commands/listen_launcher.h"

int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape): a test program may end by one
  CLI::App app{"zelqmidi without libaubio"};
  app.require_subcommand(1);
  CommandRunner runner;
  AddListenLauncher(app, runner, argv);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;
  }
  return runner ? runner() : 2;
}
