#include "tools/zelqmidi/common/output_place.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "tools/zelqmidi/common/output_names.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "tools/zelqmidi/system/file_kinds.h"
#include "tools/zelqmidi/system/system_file.h"

namespace {

std::string FolderOf(const std::string& name) {
  std::string folder = FolderPart(name);
  if (folder.empty()) return ".";
  // "out/" is "out"; a root ("/", "C:\\") stays: "C:" alone is the drive's current folder.
  const bool driveRoot = folder.size() == 3 && folder[1] == ':';
  if (folder.size() > 1 && !driveRoot) folder.pop_back();
  return folder;
}

// Why a regular output's folder takes no file: empty when it seems to.
// `shown` is the name as the user gave it.
std::string FolderProblem(const std::string& name, const std::string& shown) {
  int error = 0;
  switch (KindOfFile(FolderOf(name), error)) {
    case FileKind::kDirectory:
      return MayWrite(FolderOf(name)) ? std::string() : "read-only folder";
    case FileKind::kMissing:
      return "no such folder";
    case FileKind::kUnreachable:
      return ErrorText(error);
    default:
      // The folder is told in the user's own spelling, not as the absolute path that was checked.
      return FolderOf(shown) + " is not a folder";
  }
}

bool IsFullDisk(int error) {
#if defined(EDQUOT)
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

// Why writing a regular output failed, read from its folder and its disk
// afterwards; `error` is what the failing call left, for the rest.
std::string FailureReason(const std::string& name, const std::string& shown, int error) {
  // A full disk first: a writable file in a read-only folder is rewritten in
  // place, and then the folder is not why the write failed.
  if (IsFullDisk(error)) return "disk full";
  if (std::string problem = FolderProblem(name, shown); !problem.empty()) return problem;
  int ignored = 0;
  if (KindOfFile(name, ignored) == FileKind::kDirectory) return "a directory";
  std::error_code code;
  const std::filesystem::space_info room = std::filesystem::space(FolderOf(name), code);
  if (!code && room.available == 0) return "disk full";
  return error != 0 ? ErrorText(error) : "write error";
}

}  // namespace

bool IsStandardOutputName(const std::string& name) { return name == kStandardStreamName || NamesStandardOutput(name); }

// Callers read errno before they come here, since building the message and discarding the file may
// change it.
void OutputPlace::Fail(const std::string& why) {
  m_bFailed = true;
  m_problem = why;
  Discard();
}

bool OutputPlace::Prepare(const std::string& name, OutputContent content) {
  m_name = name;
  if (name.empty()) {
    m_problem = "the output name is empty";
    return false;
  }
  if (IsStandardOutputName(name)) {
    if (content == OutputContent::kMidi && IsTerminal(StandardStream::kOutput)) {
      m_problem =
          "standard output is a terminal, which shows no MIDI file: name a file, or send standard output "
          "into a file or a pipe";
      return false;
    }
    m_bStandardOutput = true;
    return true;
  }
  if (name.back() == '/') {
    m_problem = "cannot create " + name + " (a folder's name)";
    return false;
  }
  m_path = MakeAbsolute(name);
  if (m_path.empty()) m_path = name;
  return PrepareAt();
}

// Nothing stands at the name yet, or a link to nothing, which is written
// through to its target: the target's folder is the one that must take the file.
bool OutputPlace::PrepareMissing() {
  std::error_code noLink;
  const std::filesystem::path target = std::filesystem::read_symlink(m_path, noLink);
  if (!noLink) {
    const std::string targetPath = target.is_absolute() ? target.string()
                                                        : (std::filesystem::path(FolderOf(m_path)) / target).string();
    if (std::string problem = FolderProblem(targetPath, target.string()); !problem.empty()) {
      m_problem = "cannot create " + m_name + " (a link to " + target.string() + ": " + problem + ")";
      return false;
    }
    return true;
  }
  if (std::string problem = FolderProblem(m_path, m_name); !problem.empty()) {
    m_problem = "cannot create " + m_name + " (" + problem + ")";
    return false;
  }
  return true;
}

bool OutputPlace::PrepareAt() {
  const std::string& name = m_name;
  int error = 0;
  const FileKind kind = KindOfFile(m_path, error);
  const char* refusal = nullptr;
  switch (kind) {
    case FileKind::kMissing:
      return PrepareMissing();
    case FileKind::kUnreachable:
      m_problem = "cannot create " + name + " (" + ErrorText(error) + ")";
      return false;
    case FileKind::kRegular:
      if (!MayWrite(m_path)) {
        m_problem = "cannot write " + name + " (read-only file)";
        return false;
      }
      return true;
    case FileKind::kDirectory:
      refusal = "a directory";
      break;
    case FileKind::kBlockDevice:
      refusal = "a block device; a disk is never written";
      break;
    case FileKind::kSocket:
      refusal = "a socket";
      break;
    case FileKind::kFifo:
    case FileKind::kCharacterDevice:
      // Opened now and held: a FIFO's reader sees one writer, not a probe
      // that comes and goes.
      if (!m_file.Open(m_path.c_str())) {
        m_problem = "cannot write " + name +
                    (kind == FileKind::kFifo ? " (a FIFO without a reader)" : " (the device refuses it)");
        return false;
      }
      m_bOpen = true;
      m_bInPlace = true;
      return true;
  }
  m_problem = "cannot write " + name + " (" + refusal + ")";
  return false;
}

bool OutputPlace::OpenFile() {
  // Cleared so that a failure that sets no errno is told as "write error" and not with the number
  // of some older error.
  errno = 0;
  if (m_file.Open(m_path.c_str())) {
    m_bOpen = true;
    return true;
  }
  // Kept at once, because the file system calls in FailureReason can overwrite errno.
  const int error = errno;
  Fail("cannot create " + m_name + " (" + FailureReason(m_path, m_name, error) + ")");
  return false;
}

// Standard output goes straight out and has no file to open; for the rest, the first call opens
// m_file if Prepare did not.
bool OutputPlace::Write(const void* data, std::size_t size) {
  if (m_bFailed) return false;
  if (m_bStandardOutput) {
    int error = 0;
    if (!WriteStandardOutput(data, size, error)) {
      Fail("cannot write to standard output (" + ErrorText(error) + ")");
      return false;
    }
    return true;
  }
  if (!m_bOpen && !OpenFile()) return false;
  errno = 0;
  if (!m_file.WriteAll(data, size)) {
    const int error = errno;
    Fail("cannot write " + m_name + " (" + FailureReason(m_path, m_name, error) + ")");
    return false;
  }
  return true;
}

bool OutputPlace::Commit() {
  if (m_bFailed) return false;
  // Bytes for standard output have already gone out, so there is nothing to put in place.
  if (m_bStandardOutput) return true;
  if (!m_bOpen && !OpenFile()) return false;  // an empty output is still a file
  errno = 0;
  if (!m_file.Commit()) {
    const int error = errno;
    m_bOpen = false;
    Fail("cannot write " + m_name + " (" + FailureReason(m_path, m_name, error) + ")");
    return false;
  }
  m_bOpen = false;
  return true;
}

void OutputPlace::Discard() {
  m_file.Discard();
  m_bOpen = false;
}

bool OutputPlace::DivertCutShortTake() {
  if (m_bFailed || WritesInPlace()) return false;
  int error = 0;
  if (KindOfFile(m_path, error) != FileKind::kRegular) return false;
  // The working directory may have changed since: the absolute path is named anew.
  m_name = PartialNameFor(m_name);
  m_path = PartialNameFor(m_path);
  if (!PrepareAt()) m_bFailed = true;  // it has said why
  return true;
}

// Each way out after the open ends in Commit, which returns false once Fail has been called, so a
// half-read source does not replace the older file.
bool OutputPlace::CopyFrom(const std::string& from) {
  if (m_bFailed) return false;
  std::FILE* file = std::fopen(from.c_str(), "rb");
  if (file == nullptr) {
    Fail("cannot read " + from + " (" + ErrorText(errno) + ")");
    return false;
  }
  char buffer[65536];
  std::size_t got = 0;
  // Ends at the end of the file, on a read error or on a failed Write, which has then set the
  // problem itself.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && Write(buffer, got)) {
  }
  // A problem that Write has already told is kept.
  if (std::ferror(file) && !m_bFailed) Fail("cannot read " + from + " (" + ErrorText(errno) + ")");
  std::fclose(file);
  return Commit();
}

// The three steps stop at the first that fails, and `problem` is left alone on success.
bool WriteOutputWhole(const std::string& name, const std::string& bytes, std::string& problem) {
  OutputPlace place;
  if (!place.Prepare(name) || !place.Write(bytes.data(), bytes.size()) || !place.Commit()) {
    problem = place.Problem();
    return false;
  }
  return true;
}
