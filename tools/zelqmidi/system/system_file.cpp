// What an open file is on every system; the system calls are in
// files_posix.cpp and files_windows.cpp.
#include "tools/zelqmidi/system/system_file.h"

#include <cerrno>
#include <utility>

SystemFile::~SystemFile() { Close(); }

// The descriptor is exchanged for -1, so only one of the two objects still holds the file.
SystemFile::SystemFile(SystemFile&& other) noexcept
    : m_nDescriptor(std::exchange(other.m_nDescriptor, -1)),
      m_bOwned(other.m_bOwned),
      m_bStopped(other.m_bStopped),
      m_nError(other.m_nError) {}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
  if (this != &other) {
    // The file held so far must go before its descriptor is overwritten.
    Close();
    m_nDescriptor = std::exchange(other.m_nDescriptor, -1);
    m_bOwned = other.m_bOwned;
    m_bStopped = other.m_bStopped;
    m_nError = other.m_nError;
  }
  return *this;
}

std::int64_t SystemFile::BytesRead(const Transfer& read) {
  // Bytes moved before an error are not reported: 100 bytes and then an error give kFailed.
  if (read.error == 0) return static_cast<std::int64_t>(read.bytes);
  m_nError = read.error;
  return kFailed;
}

bool SystemFile::WroteWhole(const Transfer& written, std::size_t size) {
  if (written.bytes == size) return true;
  // A short write without an error, say 3 of 10 bytes, becomes EIO, so error() is not 0 after
  // false.
  m_nError = written.error != 0 ? written.error : EIO;
  return false;
}
