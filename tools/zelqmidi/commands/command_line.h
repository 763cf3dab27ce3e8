// The top level of the command line, the same in zelqmidi and in its listen
// program: the description, --help and --version, the examples, the word
// that names the command, and the exit status of what was chosen.
#ifndef ZELQMIDI_TOOLS_COMMANDS_COMMAND_LINE_H
#define ZELQMIDI_TOOLS_COMMANDS_COMMAND_LINE_H

#include <CLI/CLI.hpp>

#include <memory>

#include "tools/zelqmidi/commands/commands.h"

// -q, --quiet, -v and --verbose given before the command ("zelqmidi -q
// convert ...") are moved behind the command's word, where every command
// reads them; call it on the command line as it came, before anything else
// reads it.
void MoveReportFlagsBehindCommand(int argc, char** argv);

// The application without its subcommands.
std::unique_ptr<CLI::App> MakeCommandLine();

// Parses the command line and runs the subcommand it chose: the exit status.
int RunCommandLine(CLI::App& app, CommandRunner& runner, int argc, char** argv);

#endif
