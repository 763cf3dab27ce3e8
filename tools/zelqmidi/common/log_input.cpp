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
Made<LogInput> CopyStream(SystemFile& in, const std::string& copyPath) {
  SystemFile out = SystemFile::CreatePrivate(copyPath);
  if (!out.IsOpen()) return StepResult::Fail("cannot keep a copy of the log (" + ErrorText(out.error()) + ")");
  char buffer[kCopyChunkBytes];
  StepResult result;
  for (;;) {
    const std::int64_t got = Stopped() ? SystemFile::kStopped : in.ReadSome(buffer, sizeof buffer, Stopped);
    if (got == SystemFile::kStopped) {
      result = StepResult::Stop();
      break;
    }
    if (got < 0) {
      result = StepResult::Fail("cannot read the log (" + ErrorText(in.error()) + ")");
      break;
    }
    if (got == 0) break;
    if (!out.WriteAll(buffer, static_cast<std::size_t>(got))) {
      result = StepResult::Fail("cannot keep a copy of the log (" + ErrorText(out.error()) + ")");
      break;
    }
  }
  if (!out.Close() && result.Done()) {
    result = StepResult::Fail("cannot keep a copy of the log (" + ErrorText(out.error()) + ")");
  }
  if (!result.Done()) return result;
  return LogInput::kCopied;
}

}  // namespace

std::string LogLabel(const std::string& name) {
  return name == kStandardStreamName ? std::string("standard input") : name;
}

bool MayReadLog(const std::string& name, std::string& problem) {
  int error = 0;
  if (name == kStandardStreamName || MayRead(name, error)) return true;
  problem = OpenProblem(error);
  return false;
}

Made<LogInput> ReachLog(const std::string& name, const std::string& copyPath) {
  const bool standardInput = name == kStandardStreamName;
  // A FIFO waits here for its writer; the stop handlers let a signal cut
  // the wait short.
  SystemFile file = standardInput ? SystemFile::StandardInput() : SystemFile::OpenForReading(name, Stopped);
  if (file.stopped()) return StepResult::Stop();
  if (!file.IsOpen()) return StepResult::Fail(OpenProblem(file.error()));
  FileFacts facts;
  if (!file.Facts(facts)) return StepResult::Fail(OpenProblem(file.error()));
  if (facts.kind == FileKind::kDirectory) return StepResult::Fail(OpenProblem(EISDIR));
  if (facts.kind != FileKind::kRegular || standardInput) return CopyStream(file, copyPath);
  return LogInput::kRegularFile;
}
