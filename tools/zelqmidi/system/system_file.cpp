// What an open file is on every system; the system calls are in
// files_posix.cpp and files_windows.cpp.
#include "tools/zelqmidi/system/system_file.h"

#include <utility>

SystemFile::~SystemFile() { Close(); }

SystemFile::SystemFile(SystemFile&& other) noexcept
    : m_nDescriptor(std::exchange(other.m_nDescriptor, -1)),
      m_bOwned(other.m_bOwned),
      m_bStopped(other.m_bStopped),
      m_nError(other.m_nError) {}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_nDescriptor = std::exchange(other.m_nDescriptor, -1);
    m_bOwned = other.m_bOwned;
    m_bStopped = other.m_bStopped;
    m_nError = other.m_nError;
  }
  return *this;
}
