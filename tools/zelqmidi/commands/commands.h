// The subcommands of the zelqmidi command. Each file adds its own subcommand
// to the application and runs it when it was chosen.
#ifndef ZELQMIDI_TOOLS_COMMANDS_COMMANDS_H
#define ZELQMIDI_TOOLS_COMMANDS_COMMANDS_H

#include <CLI/CLI.hpp>

#include <functional>

// The function that runs a parsed subcommand and returns the exit status.
using CommandRunner = std::function<int()>;

// How `zelqmidi --help` and `zelqmidi listen --help` describe listen.
inline constexpr const char* kListenDescription =
    "Hear a sound and record its melody into a MIDI file, as a pitch-tracking host would: every 10 ms of audio "
    "becomes one host line, and the lines are recorded live";

// Each registers its subcommand on `app` and sets `runner` to run it when
// the subcommand is the one chosen.
void AddConvertCommand(CLI::App& app, CommandRunner& runner);
void AddRecordCommand(CLI::App& app, CommandRunner& runner);
void AddListenCommand(CLI::App& app, CommandRunner& runner);  // in zelqmidi-listen
void AddShowCommand(CLI::App& app, CommandRunner& runner);

#endif
