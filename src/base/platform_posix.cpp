// The platform layer on POSIX systems: the only file of the library that
// calls the operating system.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/platform.h"

namespace {
WarningHandler g_warningHandler = nullptr;

constexpr int kTrackOpenAttempts = 4;
constexpr int kLinkHops = 40;  // as the system's own limit on links in a path
constexpr int kTempNameAttempts = 100;

int Descriptor(const FileHandle& file) { return static_cast<int>(file.Native()); }

// True when the descriptor still names the file at `name`: a lock taken on a
// file that its owner removed meanwhile protects nothing.
bool NamesSameFile(int fd, const char* name) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::stat(name, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

bool CopyName(char (&out)[4096], const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= sizeof out) return false;
  std::memcpy(out, name, length + 1);
  return true;
}

// The length of the folder part of a name, its last "/" included; 0 for a
// name in the working directory.
std::size_t FolderLength(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - name) + 1;
}

// Follows symbolic links from `name` to the name that is finally written:
// a relative target counts from the link's own folder. False when the chain
// is too long or the name does not fit.
bool FollowLinks(const char* name, char (&out)[4096]) {
  if (!CopyName(out, name)) return false;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(out, &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    char target[4096];
    const ssize_t length = ::readlink(out, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    if (target[0] == '/') {
      if (!CopyName(out, target)) return false;
      continue;
    }
    const std::size_t folder = FolderLength(out);
    if (folder + static_cast<std::size_t>(length) >= sizeof out) return false;
    std::memcpy(out + folder, target, static_cast<std::size_t>(length) + 1);
  }
  return false;
}

// A fresh file beside `finalName`, created exclusively so that nothing that
// stands there is ever opened; the system applies the umask to its mode. Its
// name is made with to_chars, not printf, which would page in the C
// library's formatting for every recording.
int CreateTempFile(const char* finalName, char (&tempName)[4096]) {
  static constexpr char kPrefix[] = ".zelqmidi-";
  static constexpr char kSuffix[] = ".tmp";
  static unsigned long long s_nCounter = 0;
  const std::size_t folder = FolderLength(finalName);
  const auto process = static_cast<unsigned long long>(::getpid());
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    char leaf[96];
    char* end = leaf + sizeof leaf;
    char* p = std::copy(kPrefix, kPrefix + sizeof kPrefix - 1, leaf);
    // The process and a count: a name left by an earlier process of the same
    // number is passed over, as it already exists.
    for (const unsigned long long part : {process, ++s_nCounter}) {
      if (p != leaf + sizeof kPrefix - 1) *p++ = '-';
      p = std::to_chars(p, end, part, 16).ptr;
    }
    p = std::copy(kSuffix, kSuffix + sizeof kSuffix, p);  // with its zero
    const auto leafLength = static_cast<std::size_t>(p - leaf - 1);
    if (folder + leafLength >= sizeof tempName) return -1;
    std::memcpy(tempName, finalName, folder);
    std::memcpy(tempName + folder, leaf, leafLength + 1);
    const int fd = ::open(tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  tempName[0] = '\0';
  return -1;
}

}  // namespace

void ShowWarning(const char* title, const char* text) {
  if (g_warningHandler != nullptr) {
    g_warningHandler(title, text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", title, text);
  std::fflush(stderr);
}

void InstallWarningHandler(WarningHandler handler) { g_warningHandler = handler; }

void RemoveFile(const char* name) {
  // unlink, not remove: a directory of that name belongs to someone else.
  (void)::unlink(name);
}

std::int64_t FileHandle::ReadSome(void* out, std::size_t count) {
  if (!IsOpen()) return -1;
  for (;;) {
    const ssize_t got = ::read(Descriptor(*this), out, count);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : static_cast<std::int64_t>(got);
  }
}

bool FileHandle::WriteAll(const void* data, std::size_t count) {
  if (!IsOpen()) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    const ssize_t written = ::write(Descriptor(*this), bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool FileHandle::WriteAllAt(const void* data, std::size_t count, std::int64_t offset) {
  if (!IsOpen()) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    const ssize_t written = ::pwrite(Descriptor(*this), bytes, count, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

bool FileHandle::ReadAllAt(void* out, std::size_t count, std::int64_t offset) {
  if (!IsOpen()) return false;
  auto* bytes = static_cast<std::uint8_t*>(out);
  while (count > 0) {
    const ssize_t got = ::pread(Descriptor(*this), bytes, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    count -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

bool FileHandle::IsNamedBy(const char* name) const { return IsOpen() && NamesSameFile(Descriptor(*this), name); }

bool FileHandle::Close() {
  if (!IsOpen()) return true;
  const int fd = Descriptor(*this);
  m_nNative = kClosed;
  return ::close(fd) == 0;
}

FileHandle OpenTrackFile(const char* name) {
  for (int attempt = 0; attempt < kTrackOpenAttempts; ++attempt) {
    // Never through a link: the file is removed and rewritten at will.
    const int fd = ::open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return FileHandle();
    FileHandle file(fd);
    struct stat info {};
    // Only a regular file can hold a track; a FIFO or device would hang or lose it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      return FileHandle();
    }
    if (NamesSameFile(fd, name)) return file;
    // Removed by its owner between open and lock: open the new one.
  }
  return FileHandle();
}

void RemoveTrackFileIfFree(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Missing, or not ours to open: a name that cannot be opened holds no lock.
    if (errno != ENOENT) RemoveFile(name);
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveFile(name);
  ::close(fd);
}

FileHandle OpenLogFile(const char* name) {
  if (name == nullptr) return FileHandle();
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileHandle();
  FileHandle file(fd);
  struct stat info {};
  // A directory opens on Linux and then reads nothing; it is no log.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return FileHandle();
  return file;
}

bool OutputFile::Open(const char* name) {
  Discard();
  if (name == nullptr || *name == '\0' || !FollowLinks(name, m_chFinalName)) return false;
  const char* finalName = m_chFinalName;
  const std::size_t length = std::strlen(finalName);
  if (finalName[length - 1] == '/') return false;  // a folder's name, whatever stands there

  struct stat existing {};
  const bool exists = ::stat(finalName, &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return false;
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or FIFO is written in place. Opening without waiting refuses
    // a FIFO that has no reader instead of blocking until one comes.
    const int fd = ::open(finalName, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    m_file = FileHandle(fd);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      (void)m_file.Close();
      return false;
    }
    m_bInPlace = true;
    return true;
  }
  if (!exists && errno != ENOENT) return false;
  // An existing file that may not be written is refused, as opening it would be.
  if (exists && ::faccessat(AT_FDCWD, finalName, W_OK, AT_EACCESS) != 0) return false;

  const int fd = CreateTempFile(finalName, m_chTempName);
  if (fd < 0) {
    // A folder that takes no new file (read-only, or out of room for a
    // name) still lets a writable file in it be rewritten in place, its old
    // bytes kept until the new ones are whole.
    if (!exists || (errno != EACCES && errno != EPERM && errno != ENOSPC && errno != EDQUOT)) return false;
    const int inPlace = ::open(finalName, O_RDWR | O_CLOEXEC);
    return inPlace >= 0 && StartRewrite(FileHandle(inPlace));
  }
  m_file = FileHandle(fd);
  if (exists) {
    // The new file takes the place of the old one with its owner and its
    // read and write permissions (never a set-user or set-group bit, which
    // belongs to the program that was there); the owner can only be kept
    // where the system allows it.
    (void)::fchown(fd, existing.st_uid, existing.st_gid);
    if (::fchmod(fd, existing.st_mode & 0777) != 0) {
      Discard();
      return false;
    }
  }
  return true;
}

bool SyncToDisk(FileHandle& file) { return file.IsOpen() && ::fsync(Descriptor(file)) == 0; }

bool RenameOver(const char* from, const char* to) { return ::rename(from, to) == 0; }

std::int64_t SizeOfFile(FileHandle& file) {
  struct stat info {};
  if (!file.IsOpen() || ::fstat(Descriptor(file), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool ResizeFile(FileHandle& file, std::int64_t size) {
  if (!file.IsOpen()) return false;
  for (;;) {
    if (::ftruncate(Descriptor(file), static_cast<off_t>(size)) == 0) return true;
    if (errno != EINTR) return false;
  }
}
