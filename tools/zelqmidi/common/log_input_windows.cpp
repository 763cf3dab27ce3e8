/*
 * Copies standard input into a private file, and for a named log only tests that it can be opened,
 * leaving the caller to read it by name. Standard input is switched to binary mode before the
 * first read, because text mode would turn CR LF into LF and stop at a Ctrl-Z. A stop signal is
 * looked for after each block read.
 */
#include "tools/zelqmidi/common/log_input.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/zelqmidi/common/file_kinds.h"
#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/common/stop_signals.h"

namespace {

std::string OpenProblem(int error) {
  switch (error) {
    case ENOENT:
      return "cannot open log file (no such file)";
    case EACCES:
      return "cannot open log file (permission denied)";
    default:
      return "cannot open log file (" + ErrorText(error) + ")";
  }
}

// Standard input copied whole into a new private file.
LogInput CopyStandardInput(const std::string& copyPath, std::string& problem) {
  bool taken = false;
  std::FILE* out = CreateNewFile(copyPath, taken);
  if (out == nullptr) {
    problem = "cannot keep a copy of the log (" + ErrorText(errno) + ")";
    return LogInput::kUnreadable;
  }
  (void)_setmode(_fileno(stdin), _O_BINARY);
  char buffer[65536];
  std::size_t got = 0;
  LogInput result = LogInput::kCopied;
  // The loop ends on a stop, on a failed write, or when fread returns 0, which means either the
  // end or a read error.
  while (result == LogInput::kCopied && (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    if (StopSignal() != 0) result = LogInput::kStopped;
    if (std::fwrite(buffer, 1, got, out) != got) {
      problem = "cannot keep a copy of the log (" + ErrorText(errno) + ")";
      result = LogInput::kUnreadable;
    }
  }
  // Tells a read error from the plain end of the input.
  if (result == LogInput::kCopied && std::ferror(stdin)) {
    problem = "cannot read the log (" + ErrorText(errno) + ")";
    result = LogInput::kUnreadable;
  }
  // The copy is closed whatever the result, but a failure here is told only if nothing went wrong
  // before.
  if (!SyncAndClose(out) && result == LogInput::kCopied) {
    problem = "cannot keep a copy of the log";
    result = LogInput::kUnreadable;
  }
  return result;
}

}  // namespace

std::string LogLabel(const std::string& name) {
  return name == kStandardStreamName ? std::string("standard input") : name;
}

LogInput ReachLog(const std::string& name, const std::string& copyPath, std::string& problem) {
  if (name == kStandardStreamName) return CopyStandardInput(copyPath, problem);
  std::error_code code;
  // Asked before fopen, which fails on a directory with EACCES and would have it told as
  // "permission denied". The error_code form does not throw; a name it cannot examine goes on to
  // fopen.
  if (std::filesystem::is_directory(name, code)) {
    problem = "cannot open log file (a directory)";
    return LogInput::kUnreadable;
  }
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    problem = OpenProblem(errno);
    return LogInput::kUnreadable;
  }
  // The open was only a test, so nothing is kept of it.
  std::fclose(file);
  return LogInput::kRegularFile;
}
