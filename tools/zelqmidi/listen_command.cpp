/*
 * Registers a listen subcommand whose runner only returns status 2.
 */
#include "zelqmidi/commands.h"

void AddListenCommand(CLI::App& app, CommandRunner& runner) {
  auto* command = app.add_subcommand("listen", "not built yet");
  command->callback([&runner] { runner = [] { return 2; }; });
}
