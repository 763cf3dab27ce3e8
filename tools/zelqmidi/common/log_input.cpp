#include "tools/zelqmidi/common/log_input.h"

#include <cerrno>

#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/system/stop_signals.h"
#include "tools/zelqmidi/system/system_file.h"

namespace {

constexpr std::size_t kCopyChunkBytes = 65536;

std::string OpenProblem(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "cannot open log file (no such file)";
    case EACCES:
      return "cannot open log file (permission denied)";
    case EISDIR:
      return "cannot open log file (a directory)";
    default:
      return "cannot open log file (" + ErrorText(error) + ")";
  }
}

bool Stopped() { return StopSignal() != 0; }

// Copies the stream to a new private file; a stop signal that cuts a read
// short ends the copy.
LogInput CopyStream(SystemFile& in, const std::string& copyPath, std::string& problem) {
  SystemFile out = SystemFile::CreatePrivate(copyPath);
  if (!out.IsOpen()) {
    problem = "cannot keep a copy of the log (" + ErrorText(out.error()) + ")";
    return LogInput::kUnreadable;
  }
  char buffer[kCopyChunkBytes];
  LogInput result = LogInput::kCopied;
  for (;;) {
    const std::int64_t got = Stopped() ? SystemFile::kStopped : in.ReadSome(buffer, sizeof buffer, Stopped);
    if (got == SystemFile::kStopped) {
      result = LogInput::kStopped;
      break;
    }
    if (got < 0) {
      problem = "cannot read the log (" + ErrorText(in.error()) + ")";
      result = LogInput::kUnreadable;
      break;
    }
    if (got == 0) break;
    if (!out.WriteAll(buffer, static_cast<std::size_t>(got))) {
      problem = "cannot keep a copy of the log (" + ErrorText(out.error()) + ")";
      result = LogInput::kUnreadable;
      break;
    }
  }
  if (!out.Close() && result == LogInput::kCopied) {
    problem = "cannot keep a copy of the log (" + ErrorText(out.error()) + ")";
    result = LogInput::kUnreadable;
  }
  return result;
}

}  // namespace

std::string LogLabel(const std::string& name) {
  return name == kStandardStreamName ? std::string("standard input") : name;
}

LogInput ReachLog(const std::string& name, const std::string& copyPath, std::string& problem) {
  const bool standardInput = name == kStandardStreamName;
  // A FIFO waits here for its writer; the stop handlers let a signal cut
  // the wait short.
  SystemFile file = standardInput ? SystemFile::StandardInput() : SystemFile::OpenForReading(name, Stopped);
  if (file.stopped()) return LogInput::kStopped;
  if (!file.IsOpen()) {
    problem = OpenProblem(file.error());
    return LogInput::kUnreadable;
  }
  FileFacts facts;
  if (!file.Facts(facts)) {
    problem = OpenProblem(file.error());
    return LogInput::kUnreadable;
  }
  if (facts.kind == FileKind::kDirectory) {
    problem = OpenProblem(EISDIR);
    return LogInput::kUnreadable;
  }
  if (facts.kind != FileKind::kRegular || standardInput) return CopyStream(file, copyPath, problem);
  return LogInput::kRegularFile;
}
