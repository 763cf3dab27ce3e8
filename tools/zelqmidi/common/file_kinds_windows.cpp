/*
 * Answers the same questions with the standard filesystem library and the C runtime's file
 * descriptor calls. An existing file is keyed by the text of its canonical path. Three questions
 * get a fixed answer: a path always counts as writable, and neither standard input nor standard
 * output is ever matched to a file.
 */
#include "tools/zelqmidi/common/file_kinds.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

FileKind KindOfFile(const std::string& path, int& error) {
  std::error_code code;
  const std::filesystem::file_status status = std::filesystem::status(path, code);
  // Tested before the error code, because a missing file may set that too and would then count as
  // unreachable.
  if (status.type() == std::filesystem::file_type::not_found) return FileKind::kMissing;
  if (code) {
    error = code.value();
    return FileKind::kUnreachable;
  }
  if (status.type() == std::filesystem::file_type::regular) return FileKind::kRegular;
  if (status.type() == std::filesystem::file_type::directory) return FileKind::kDirectory;
  return FileKind::kCharacterDevice;  // NUL, CON and the like: written in place
}

bool ExistingFileKey(const std::string& path, std::string& key) {
  std::error_code code;
  const std::filesystem::path resolved = std::filesystem::canonical(path, code);
  if (code) return false;
  key = "file " + resolved.string();
  return true;
}

bool StandardInputFileKey(std::string&) { return false; }

// Windows tells only at the open; the write fails then.
bool MayWrite(const std::string&) { return true; }

bool NamesStandardOutput(const std::string&) { return false; }

bool WriteStandardOutput(const void* data, std::size_t size, int& error) {
  // Bytes, not text: no line end becomes two.
  (void)_setmode(_fileno(stdout), _O_BINARY);
  // _write goes past the stdio buffer, so text already waiting there is sent first to keep the
  // order.
  std::fflush(stdout);
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    // _write returns an int, so a chunk is held to 1073741824 bytes, which an int can hold. With
    // full writes, 3 GiB goes out in three rounds.
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int written = _write(_fileno(stdout), next, chunk);
    if (written <= 0) {
      error = written < 0 ? errno : EIO;
      return false;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// A symbolic link needs a privilege on Windows: the file is copied.
bool LinkOrCopy(const std::string& target, const std::string& path) {
  std::error_code code;
  // Without copy options, a file already standing at the new name is an error and is not replaced.
  return std::filesystem::copy_file(target, path, code) && !code;
}

std::FILE* CreateNewFile(const std::string& path, bool& taken) {
  taken = false;
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
  if (fd < 0) {
    taken = errno == EEXIST;
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
  return file;
}

bool SyncAndClose(std::FILE* file) {
  bool whole = std::fflush(file) == 0 && !std::ferror(file);
  whole = _commit(_fileno(file)) == 0 && whole;
  return std::fclose(file) == 0 && whole;
}
