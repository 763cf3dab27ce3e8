/*
 * Opens a log and lets the opened descriptor, not the name, decide what happens next. A regular
 * file named by path is closed again and reported for the caller to read by name; a directory is
 * refused; a pipe, a device or standard input goes through CopyStream into a private file. Each
 * wait, in open or in read, can be cut by a signal, after which StopSignal() tells whether to give
 * up or try again.
 */
#include "tools/zelqmidi/common/log_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/common/stop_signals.h"

namespace {

// ENOTDIR, a path that runs through something that is no folder, is told as a missing file.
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

// Copies the stream to a new private file; a stop signal that cuts a read
// short ends the copy.
LogInput CopyStream(int fd, const std::string& copyPath, std::string& problem) {
  // O_EXCL makes an existing copyPath an error instead of overwriting it, and mode 0600 keeps the
  // copy to its owner.
  const int out = ::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    problem = "cannot keep a copy of the log (" + ErrorText(errno) + ")";
    return LogInput::kUnreadable;
  }
  char buffer[65536];
  LogInput result = LogInput::kCopied;
  for (;;) {
    // Asked before each read, so a signal that came during a write ends the copy too.
    if (StopSignal() != 0) {
      result = LogInput::kStopped;
      break;
    }
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    // An interrupted read goes back to the stop check; a signal that is no stop just reads again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = "cannot read the log (" + ErrorText(errno) + ")";
      result = LogInput::kUnreadable;
      break;
    }
    if (got == 0) break;
    // A write may take less than asked: of 65536 bytes with 40000 written, the next round sends
    // the other 25536.
    for (const char* next = buffer; got > 0;) {
      const ssize_t written = ::write(out, next, static_cast<std::size_t>(got));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        // A write of zero bytes sets no errno, so EIO stands in.
        problem = "cannot keep a copy of the log (" + ErrorText(written < 0 ? errno : EIO) + ")";
        result = LogInput::kUnreadable;
        break;
      }
      next += written;
      got -= written;
    }
    if (result != LogInput::kCopied) break;
  }
  // Closing can report a late write error. It spoils a copy that was whole until then, but does
  // not replace an earlier result.
  if (::close(out) != 0 && result == LogInput::kCopied) {
    problem = "cannot keep a copy of the log (" + ErrorText(errno) + ")";
    result = LogInput::kUnreadable;
  }
  return result;
}

}  // namespace

std::string LogLabel(const std::string& name) {
  return name == kStandardStreamName ? std::string("standard input") : name;
}

LogInput ReachLog(const std::string& name, const std::string& copyPath, std::string& problem) {
  int fd = STDIN_FILENO;
  if (name != kStandardStreamName) {
    // A FIFO waits here for its writer; the stop handlers let a signal cut
    // the wait short.
    while ((fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
      if (errno != EINTR) {
        problem = OpenProblem(errno);
        return LogInput::kUnreadable;
      }
      if (StopSignal() != 0) return LogInput::kStopped;
    }
  }
  struct stat status {};
  LogInput result = LogInput::kRegularFile;
  if (::fstat(fd, &status) != 0) {
    problem = OpenProblem(errno);
    result = LogInput::kUnreadable;
  } else if (S_ISDIR(status.st_mode)) {
    // Opening a directory read-only succeeds, so it is caught here and not by open.
    problem = OpenProblem(EISDIR);
    result = LogInput::kUnreadable;
  } else if (!S_ISREG(status.st_mode) || name == kStandardStreamName) {
    // Standard input is copied even when it is a regular file, as the caller has no name to read
    // it by.
    result = CopyStream(fd, copyPath, problem);
  }
  if (fd != STDIN_FILENO) ::close(fd);
  return result;
}
