// What a command tells its user, and where: its summary lines go to standard
// output, or to standard error while standard output carries one of the
// command's files; warnings, errors and details go to standard error. With
// -q only errors are told, with -v details too.
#ifndef ZELQMIDI_TOOLS_COMMON_REPORT_H
#define ZELQMIDI_TOOLS_COMMON_REPORT_H

#include <CLI/CLI.hpp>

#include <string>

enum class Verbosity { kQuiet, kNormal, kVerbose };

// Adds -q/--quiet and -v/--verbose to a subcommand named `name` ("convert");
// of several, the last one given counts. Messages then begin "zelqmidi
// convert: ".
void AddReportFlags(CLI::App& command, const char* name);

Verbosity CurrentVerbosity();

// Standard output carries a file of the command: summaries go to standard error.
void SendSummariesToStandardError();

// One summary line ("take.log -> take.mid"), its line end added.
void Summary(const std::string& line);
// "zelqmidi convert: <text>" on standard error; a warning not with -q.
void Warning(const std::string& text);
void Error(const std::string& text);
// Where standard input is a terminal, says that the command waits there for
// `what` ("a log") and how to end or stop it: a command that reads a
// terminal would otherwise seem to hang. A warning, so not with -q.
void TellWaitingOnTerminal(const std::string& what);
// A detail told with -v only ("settings: tempo 100, ...").
void Detail(const std::string& text);

// The system's words for an error number, as the middle of a sentence of
// ours: "no space left on device".
std::string ErrorText(int error);

// The text with its first letter in lower case: a message of the library
// ("Cannot open log file") behind a file name of ours.
std::string LowerFirst(std::string text);

// Ends the command: a summary that could not be written to standard output
// is a failure to tell; the exit status to return.
int FinishReports(int status);

#endif
