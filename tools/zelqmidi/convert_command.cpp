#include "zelqmidi/commands.h"

void AddConvertCommand(CLI::App& app, CommandRunner& runner) {
  auto* command = app.add_subcommand("convert", "not built yet");
  command->callback([&runner] { runner = [] { return 2; }; });
}
