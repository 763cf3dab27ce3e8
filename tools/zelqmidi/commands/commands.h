// The subcommands of the zelqmidi command. Each file adds its own subcommand
// to the application and runs it when it was chosen.
#ifndef ZELQMIDI_TOOLS_COMMANDS_COMMANDS_H
#define ZELQMIDI_TOOLS_COMMANDS_COMMANDS_H

#include <CLI/CLI.hpp>

#include <functional>

// The function that runs a parsed subcommand and returns the exit status.
using CommandRunner = std::function<int()>;

// Each registers its subcommand on `app` and sets `runner` to run it when
// the subcommand is the one chosen.
void AddConvertCommand(CLI::App& app, CommandRunner& runner);
void AddRecordCommand(CLI::App& app, CommandRunner& runner);
void AddListenCommand(CLI::App& app, CommandRunner& runner);
void AddShowCommand(CLI::App& app, CommandRunner& runner);

#endif
