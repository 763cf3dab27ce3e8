// The command's files on Windows, through the C runtime's descriptors: what
// stands at a name, and open files.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "tools/zelqmidi/system/file_kinds.h"
#include "tools/zelqmidi/system/retry.h"
#include "tools/zelqmidi/system/system_file.h"

namespace {

// The C runtime moves at most an unsigned int's worth of bytes a call.
constexpr std::size_t kMostBytesPerCall = 1u << 30;

// TransferWhole asks again for what is left, so a transfer of 2.5 GiB goes as calls of 1 GiB, 1
// GiB and 0.5 GiB. The cap also keeps each count within the int that _read and _write return.
unsigned ChunkOf(std::size_t size) {
  return static_cast<unsigned>(size > kMostBytesPerCall ? kMostBytesPerCall : size);
}

}  // namespace

FileKind KindOfFile(const std::string& path, int& error) {
  std::error_code code;
  const std::filesystem::file_status status = std::filesystem::status(path, code);
  // Tested before `code`, so that a missing name counts as kMissing even where the library sets an
  // error for it too. `error` is written only for kUnreachable.
  if (status.type() == std::filesystem::file_type::not_found) return FileKind::kMissing;
  if (code) {
    error = code.value();
    return FileKind::kUnreachable;
  }
  if (status.type() == std::filesystem::file_type::regular) return FileKind::kRegular;
  if (status.type() == std::filesystem::file_type::directory) return FileKind::kDirectory;
  return FileKind::kCharacterDevice;  // NUL, CON and the like: written in place
}

// Two spellings that resolve to one path, through links or "..", get the same key. canonical()
// needs the file to exist: for a missing one the result is false and `key` keeps its old value.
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
  // Text still buffered in stdout has to leave first: _write goes past that buffer and would
  // overtake it.
  std::fflush(stdout);
  const char* bytes = static_cast<const char*>(data);
  const Transfer written = TransferWhole(size, [&](std::size_t done, std::size_t left) {
    return _write(_fileno(stdout), bytes + done, ChunkOf(left));
  });
  if (written.bytes == size) return true;
  // A _write that moves 0 bytes ends the transfer without an error number; EIO stands in, so that
  // a false result comes with a nonzero `error`.
  error = written.error != 0 ? written.error : EIO;
  return false;
}

// A symbolic link needs a privilege on Windows: the file is copied.
bool LinkOrCopy(const std::string& target, const std::string& path) {
  // Without copy options an existing `path` is an error, so nothing already there is overwritten.
  std::error_code code;
  return std::filesystem::copy_file(target, path, code) && !code;
}

std::FILE* CreateNewFile(const std::string& path, bool& taken) {
  taken = false;
  // _O_EXCL makes the check for an existing name and the creation one step. `taken` then tells a
  // name already in use from every other failure, such as a folder that does not exist.
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
  if (fd < 0) {
    taken = errno == EEXIST;
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  // Once _fdopen succeeds the stream owns the descriptor and fclose closes it; only on failure is
  // it still to be closed here.
  if (file == nullptr) _close(fd);
  return file;
}

// The order matters: fflush hands the stream's buffer to the system, _commit sends that to the
// disk, and fclose comes last because it ends the descriptor. Each call stands to the left of its
// &&, so an earlier failure never skips a later step and the file is closed either way.
bool SyncAndClose(std::FILE* file) {
  bool whole = std::fflush(file) == 0 && !std::ferror(file);
  whole = _commit(_fileno(file)) == 0 && whole;
  return std::fclose(file) == 0 && whole;
}

SystemFile SystemFile::StandardInput() {
  (void)_setmode(_fileno(stdin), _O_BINARY);  // bytes, not text: no line end changes
  return SystemFile(_fileno(stdin), false);
}

SystemFile SystemFile::OpenForReading(const std::string& path, const StopQuery&) {
  SystemFile file;
  std::error_code code;
  // When the path cannot be examined this is false, and _open below meets the same path and
  // supplies the errno to report.
  if (std::filesystem::is_directory(path, code)) {
    file.m_nError = EISDIR;  // Windows itself would say only "permission denied"
    return file;
  }
  const int descriptor = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    file.m_nError = errno;
    return file;
  }
  return SystemFile(descriptor, true);
}

SystemFile SystemFile::CreatePrivate(const std::string& path) {
  SystemFile file;
  const int descriptor = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                               _S_IREAD | _S_IWRITE);
  if (descriptor < 0) {
    file.m_nError = errno;
    return file;
  }
  return SystemFile(descriptor, true);
}

// One call only, so fewer bytes than `size` may come back, and 0 means the end of the file; a
// caller that needs more asks again.
std::int64_t SystemFile::ReadSome(void* buffer, std::size_t size, const StopQuery&) {
  const int got = _read(m_nDescriptor, buffer, ChunkOf(size));
  if (got >= 0) return got;
  m_nError = errno;
  return kFailed;
}

// Reads by moving the descriptor's own position and putting it back afterwards, so no other read
// or write may use the descriptor meanwhile.
std::int64_t SystemFile::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) {
  const __int64 position = _lseeki64(m_nDescriptor, 0, SEEK_CUR);
  if (position < 0 || _lseeki64(m_nDescriptor, static_cast<__int64>(offset), SEEK_SET) < 0) {
    m_nError = errno;
    return kFailed;
  }
  char* bytes = static_cast<char*>(buffer);
  const Transfer read = TransferWhole(size, [&](std::size_t done, std::size_t left) {
    return _read(m_nDescriptor, bytes + done, ChunkOf(left));
  });
  (void)_lseeki64(m_nDescriptor, position, SEEK_SET);  // the position stays where it was
  // `read` took its error number when the transfer ended, so the seek back cannot change what is
  // reported.
  return BytesRead(read);
}

bool SystemFile::WriteAll(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // If the first _write takes 4 of 10 bytes, the next call starts at bytes + 4 with 6 left.
  const Transfer written = TransferWhole(size, [&](std::size_t done, std::size_t left) {
    return _write(m_nDescriptor, bytes + done, ChunkOf(left));
  });
  return WroteWhole(written, size);
}

bool SystemFile::Facts(FileFacts& facts) {
  struct _stat64 status {};
  if (_fstat64(m_nDescriptor, &status) != 0) {
    m_nError = errno;
    return false;
  }
  const auto type = status.st_mode & _S_IFMT;
  facts.kind = type == _S_IFREG   ? FileKind::kRegular
               : type == _S_IFDIR ? FileKind::kDirectory
               : type == _S_IFIFO ? FileKind::kFifo
                                  : FileKind::kCharacterDevice;
  // A negative size cast to unsigned would become enormous (-1 gives 18446744073709551615), so it
  // counts as 0.
  facts.sizeBytes = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  return true;
}

bool SystemFile::Close() {
  if (m_nDescriptor < 0) return true;
  // The member becomes -1 before the close, so a second Close() returns true at once and never
  // closes a number the system may have given to another file, even when _close fails. A
  // descriptor that is not owned is let go but stays open.
  const int descriptor = std::exchange(m_nDescriptor, -1);
  if (!m_bOwned || _close(descriptor) == 0) return true;
  m_nError = errno;
  return false;
}

std::string SystemFile::NameOfOpenFile() const { return {}; }

bool MayRead(const std::string& path, int& error) {
  if (_access(path.c_str(), 4) == 0) return true;
  error = errno;
  return false;
}

bool IsTerminal(StandardStream stream) {
  std::FILE* const file = stream == StandardStream::kInput    ? stdin
                          : stream == StandardStream::kOutput ? stdout
                                                              : stderr;
  return _isatty(_fileno(file)) != 0;
}
