/*
 * Registers a placeholder subcommand whose callback only stores a runner returning 2; `runner` is
 * captured by reference and must outlive parsing.
 */
#include "zelqmidi/commands.h"

void AddRecordCommand(CLI::App& app, CommandRunner& runner) {
  auto* command = app.add_subcommand("record", "not built yet");
  command->callback([&runner] { runner = [] { return 2; }; });
}
