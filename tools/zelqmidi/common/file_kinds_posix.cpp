/*
 * Answers questions about files with POSIX calls. Identity rests on the device and inode numbers
 * from stat: ExistingFileKey and StandardInputFileKey build the same text from them, so a named
 * file and a redirected standard input can be compared. A new file goes through CreateNewFile and
 * then SyncAndClose, which closes the stream even after a failure.
 */
#include "tools/zelqmidi/common/file_kinds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FileKind KindOfFile(const std::string& path, int& error) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    error = errno;
    // ENOTDIR comes from a name such as "take.log/x" where take.log is a plain file.
    return errno == ENOENT || errno == ENOTDIR ? FileKind::kMissing : FileKind::kUnreachable;
  }
  if (S_ISREG(status.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(status.st_mode)) return FileKind::kDirectory;
  if (S_ISFIFO(status.st_mode)) return FileKind::kFifo;
  if (S_ISCHR(status.st_mode)) return FileKind::kCharacterDevice;
  if (S_ISBLK(status.st_mode)) return FileKind::kBlockDevice;
  return FileKind::kSocket;
}

namespace {

std::string KeyOfStatus(const struct stat& status) {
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
  if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  key = KeyOfStatus(status);
  return true;
}

// AT_EACCESS checks the effective user, the one an open would use.
bool MayWrite(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

bool NamesStandardOutput(const std::string& path) {
  struct stat named {};
  struct stat output {};
  return !path.empty() && ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 &&
         named.st_dev == output.st_dev && named.st_ino == output.st_ino;
}

bool WriteStandardOutput(const void* data, std::size_t size, int& error) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, next, size);
    // A signal that arrives before any byte is written only repeats the call.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in.
      error = written < 0 ? errno : EIO;
      return false;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool LinkOrCopy(const std::string& target, const std::string& path) {
  return ::symlink(target.c_str(), path.c_str()) == 0;
}

std::FILE* CreateNewFile(const std::string& path, bool& taken) {
  taken = false;
  // O_EXCL makes the check and the creation one step, so no other process can slip a file in
  // between.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    taken = errno == EEXIST;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) ::close(fd);
  return file;
}

bool SyncAndClose(std::FILE* file) {
  bool whole = std::fflush(file) == 0 && !std::ferror(file);
  // The call stands left of && so that it runs even when the flush failed.
  whole = ::fsync(fileno(file)) == 0 && whole;
  return std::fclose(file) == 0 && whole;
}
