/*
 * Like `record`, a placeholder: parsing it replaces `runner` with one that returns 2.
 */
#include "zelqmidi/commands.h"

void AddShowCommand(CLI::App& app, CommandRunner& runner) {
  auto* command = app.add_subcommand("show", "not built yet");
  command->callback([&runner] { runner = [] { return 2; }; });
}
