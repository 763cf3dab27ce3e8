#include "midi/track_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "interface/platform.h"

namespace {
constexpr int kOpenAttempts = 4;

// True when the descriptor still names the file at `name`: a lock taken on a
// file that its owner removed meanwhile protects nothing.
bool NamesSameFile(int fd, const char* name) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::stat(name, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t count, std::int64_t offset) {
  while (count > 0) {
    const ssize_t written = ::pwrite(fd, data, count, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    count -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}
}  // namespace

TrackFile::~TrackFile() { (void)Close(); }

bool TrackFile::IsNamedBy(const char* name) const { return m_nFd >= 0 && NamesSameFile(m_nFd, name); }

bool TrackFile::Open(const char* name) {
  (void)Close();
  m_bFailed = false;
  m_nBufferOffset = 0;
  m_nBuffered = 0;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // Never through a link: the file is removed and rewritten at will.
    const int fd = ::open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat info {};
    // Only a regular file can hold a track; a FIFO or device would hang or lose it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    if (NamesSameFile(fd, name)) {
      m_nFd = fd;
      return true;
    }
    ::close(fd);  // removed by its owner between open and lock: open the new one
  }
  return false;
}

void TrackFile::Flush() {
  if (m_nBuffered == 0) return;
  if (m_nFd < 0 || !WriteAll(m_nFd, m_chBuffer, m_nBuffered, m_nBufferOffset)) m_bFailed = true;
  m_nBufferOffset += static_cast<std::int64_t>(m_nBuffered);
  m_nBuffered = 0;
}

void TrackFile::Seek(std::int64_t offset) {
  Flush();
  m_nBufferOffset = offset;
}

bool TrackFile::Read(std::uint8_t* out, std::size_t count) {
  Flush();
  if (m_nFd < 0) return false;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(m_nFd, out + done, count - done, static_cast<off_t>(m_nBufferOffset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
    m_nBufferOffset += got;
  }
  return true;
}

void TrackFile::CloseAndRemove(const char* name) {
  if (m_nFd >= 0) {
    RemoveFile(name);  // while the lock is held, so no other recording's file is removed
    ::close(m_nFd);
    m_nFd = -1;
  }
  m_nBuffered = 0;
}

bool TrackFile::Close() {
  if (m_nFd < 0) return !m_bFailed;
  Flush();
  if (::close(m_nFd) != 0) m_bFailed = true;
  m_nFd = -1;
  return !m_bFailed;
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
