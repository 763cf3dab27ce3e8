// `listen` in the zelqmidi command. The analysis is a program of its own,
// zelqmidi-listen, installed under libexec/zelqmidi/ and found from where the
// command lies (as git finds its subcommands), so that convert, record and
// show never load libaubio and the sound libraries behind it.
#ifndef ZELQMIDI_TOOLS_COMMANDS_LISTEN_LAUNCHER_H
#define ZELQMIDI_TOOLS_COMMANDS_LISTEN_LAUNCHER_H

#include <CLI/CLI.hpp>

#include "tools/zelqmidi/commands/commands.h"

// The command line chooses listen: its first word other than -h, --help, -V
// and --version is "listen". Always false in a zelqmidi built without libaubio.
bool ChoosesListen(int argc, char** argv);

// Replaces this process with zelqmidi-listen, given the same command line;
// returns only when it cannot be run, with the exit status (told why).
int RunListenProgram(char** argv);

// listen as zelqmidi --help lists it, running zelqmidi-listen with `argv`
// when chosen; without libaubio, a listen that says it is not available.
void AddListenLauncher(CLI::App& app, CommandRunner& runner, char** argv);

#endif
