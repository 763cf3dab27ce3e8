// How the command reaches a log the user names: opened once, by the command
// itself, so that a log that cannot be read is told with its reason (no such
// file, permission denied, a directory), and a log that is not a regular file
// (standard input as "-", a FIFO, a pipe) is read whole into a private copy.
// A stop signal ends any wait for it: opening a FIFO without a writer, or a
// slow writer.
#ifndef ZELQMIDI_TOOLS_COMMON_LOG_INPUT_H
#define ZELQMIDI_TOOLS_COMMON_LOG_INPUT_H

#include <string>

#include "tools/zelqmidi/common/step_result.h"

enum class LogInput {
  kRegularFile,  // read it where it is
  kCopied,       // read the private copy
};

// Reaches `name` ("-": standard input). A log that is no regular file is
// copied to `copyPath`, which must not exist yet. Fails with why ("cannot
// open log file (no such file)"), or stops when a stop signal came first.
Made<LogInput> ReachLog(const std::string& name, const std::string& copyPath);

// Whether the log `name` could be opened for reading now, without opening
// it (a FIFO would wait); else false, `problem` saying why as ReachLog says
// it. Standard input always can.
bool MayReadLog(const std::string& name, std::string& problem);

// The name messages give a log: "standard input" for "-".
std::string LogLabel(const std::string& name);

#endif
