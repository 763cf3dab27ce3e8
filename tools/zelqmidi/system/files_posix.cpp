// The command's files on POSIX systems: what stands at a name, and open files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tools/zelqmidi/system/file_kinds.h"
#include "tools/zelqmidi/system/retry.h"
#include "tools/zelqmidi/system/system_file.h"

namespace {

// Answers questions about paths with stat-family calls and moves bytes through raw descriptors,
// partly in free functions and partly in SystemFile. Kinds and identities both come from a stat
// result: the mode gives the kind, the device and inode pair the identity. SystemFile's factories
// hand back an object that either holds a descriptor or carries the errno of the failed call.
// Whole-buffer reads and writes go through TransferWhole, while opens and single reads that a stop
// request may end go through RetryInterrupted.
FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  return FileKind::kSocket;
}

}  // namespace

FileKind KindOfFile(const std::string& path, int& error) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    error = errno;
    // ENOTDIR means a parent in the path is not a folder, so nothing can stand there. A dangling
    // link gives ENOENT and also counts as missing.
    return errno == ENOENT || errno == ENOTDIR ? FileKind::kMissing : FileKind::kUnreachable;
  }
  return KindOfMode(status.st_mode);
}

namespace {

std::string KeyOfStatus(const struct stat& status) {
  // Inode numbers are unique only within one device, so both go in: device 5, inode 12 gives "file
  // 5:12".
  return "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace

bool ExistingFileKey(const std::string& path, std::string& key) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  key = KeyOfStatus(status);
  return true;
}

bool StandardInputFileKey(std::string& key) {
  struct stat status {};
  // Pipes and terminals have inodes too, so the mode test is what keeps them from yielding a key.
  if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  key = KeyOfStatus(status);
  return true;
}

bool MayWrite(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

bool NamesStandardOutput(const std::string& path) {
  struct stat named {};
  struct stat output {};
  return !path.empty() && ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 &&
         named.st_dev == output.st_dev && named.st_ino == output.st_ino;
}

bool WriteStandardOutput(const void* data, std::size_t size, int& error) {
  const char* bytes = static_cast<const char*>(data);
  const Transfer written = TransferWhole(size, [&](std::size_t done, std::size_t left) {
    // After 4 of 10 bytes are done, this writes the other 6 from bytes + 4.
    return ::write(STDOUT_FILENO, bytes + done, left);
  });
  if (written.bytes == size) return true;
  // A short transfer without an errno is reported as EIO, so a false result never comes with error
  // 0.
  error = written.error != 0 ? written.error : EIO;
  return false;
}

bool LinkOrCopy(const std::string& target, const std::string& path) {
  // The link stores the target text as given: a relative target resolves from the link's folder,
  // not the working directory.
  return ::symlink(target.c_str(), path.c_str()) == 0;
}

std::FILE* CreateNewFile(const std::string& path, bool& taken) {
  taken = false;
  // O_EXCL makes the check and the creation one step, and even a dangling link counts as taken.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    taken = errno == EEXIST;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "w");
  // Once fdopen succeeds the stream owns the descriptor; on failure it must be closed here.
  if (file == nullptr) ::close(fd);
  return file;
}

bool SyncAndClose(std::FILE* file) {
  bool whole = std::fflush(file) == 0 && !std::ferror(file);
  // fflush has to come first, since fsync sees only what has left the stdio buffer. The call
  // stands before "&& whole" so it runs even after a failure.
  whole = ::fsync(fileno(file)) == 0 && whole;
  return std::fclose(file) == 0 && whole;
}

SystemFile SystemFile::StandardInput() { return SystemFile(STDIN_FILENO, false); }

SystemFile SystemFile::OpenForReading(const std::string& path, const StopQuery& stop) {
  SystemFile file;
  const int descriptor = RetryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); },
                                          [&] { return stop && stop(); });
  if (descriptor < 0) {
    file.m_nError = errno;
    // An EINTR left after the retry helper returns is taken as a stop request.
    file.m_bStopped = errno == EINTR;
    return file;
  }
  return SystemFile(descriptor, true);
}

SystemFile SystemFile::CreatePrivate(const std::string& path) {
  SystemFile file;
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    file.m_nError = errno;
    return file;
  }
  return SystemFile(descriptor, true);
}

std::int64_t SystemFile::ReadSome(void* buffer, std::size_t size, const StopQuery& stop) {
  const ssize_t got = RetryInterrupted([&] { return ::read(m_nDescriptor, buffer, size); },
                                       [&] { return stop && stop(); });
  // Zero passes through as end of input, distinct from both negative codes.
  if (got >= 0) return got;
  m_nError = errno;
  return errno == EINTR ? kStopped : kFailed;
}

std::int64_t SystemFile::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) {
  char* bytes = static_cast<char*>(buffer);
  const Transfer read = TransferWhole(size, [&](std::size_t done, std::size_t left) {
    return ::pread(m_nDescriptor, bytes + done, left, static_cast<off_t>(offset + done));
  });
  return BytesRead(read);
}

bool SystemFile::WriteAll(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  const Transfer written = TransferWhole(size, [&](std::size_t done, std::size_t left) {
    return ::write(m_nDescriptor, bytes + done, left);
  });
  return WroteWhole(written, size);
}

bool SystemFile::Facts(FileFacts& facts) {
  struct stat status {};
  if (::fstat(m_nDescriptor, &status) != 0) {
    m_nError = errno;
    return false;
  }
  facts.kind = KindOfMode(status.st_mode);
  // A negative st_size would become a huge unsigned number, so it is reported as 0.
  facts.sizeBytes = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  return true;
}

bool SystemFile::Close() {
  if (m_nDescriptor < 0) return true;
  // Clearing the member first makes a second Close a harmless success, rather than closing a
  // number the system may have reused.
  const int descriptor = std::exchange(m_nDescriptor, -1);
  if (!m_bOwned) return true;
  // Linux releases the descriptor even when close reports EINTR: no retry.
  if (::close(descriptor) == 0) return true;
  m_nError = errno;
  return false;
}

std::string SystemFile::NameOfOpenFile() const { return "/proc/self/fd/" + std::to_string(m_nDescriptor); }

bool MayRead(const std::string& path, int& error) {
  if (::access(path.c_str(), R_OK) == 0) return true;
  error = errno;
  return false;
}

bool IsTerminal(StandardStream stream) {
  const int descriptor = stream == StandardStream::kInput    ? STDIN_FILENO
                         : stream == StandardStream::kOutput ? STDOUT_FILENO
                                                             : STDERR_FILENO;
  // A closed descriptor makes isatty return 0, so it counts as no terminal.
  return ::isatty(descriptor) == 1;
}
