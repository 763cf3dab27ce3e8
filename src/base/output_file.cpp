// What an output does once it is open, the same on every system: the
// system's own part (opening it beside its name) lives in the platform files.
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "base/platform.h"

namespace {
constexpr std::size_t kFirstKeptRoom = 64 * 1024;  // bytes; doubled as a rewrite grows
}  // namespace

bool OutputFile::StartRewrite(FileHandle file) {
  m_nOldSize = SizeOfFile(file);
  if (m_nOldSize < 0) return false;
  m_file = std::move(file);
  m_bRewrite = true;
  m_nWritten = 0;
  m_nKept = 0;
  return true;
}

// Reads the old bytes that the next `count` new ones will cover.
bool OutputFile::KeepOldBytes(std::size_t count) {
  if (m_nWritten >= m_nOldSize) return true;
  const auto covered = static_cast<std::size_t>(m_nOldSize - m_nWritten < static_cast<std::int64_t>(count)
                                                    ? m_nOldSize - m_nWritten
                                                    : count);
  if (m_nKept + covered > m_nKeptRoom) {
    std::size_t room = m_nKeptRoom == 0 ? kFirstKeptRoom : m_nKeptRoom;
    while (room < m_nKept + covered) room *= 2;
    std::unique_ptr<char[]> larger(new (std::nothrow) char[room]);
    if (!larger) return false;
    if (m_nKept > 0) std::memcpy(larger.get(), m_pOldBytes.get(), m_nKept);
    m_pOldBytes = std::move(larger);
    m_nKeptRoom = room;
  }
  if (!m_file.ReadAllAt(m_pOldBytes.get() + m_nKept, covered, m_nWritten)) return false;
  m_nKept += covered;
  return true;
}

// Puts the old bytes back and the old size; the cause of the failure that
// led here stays in errno.
void OutputFile::RestoreOldContent() {
  const int cause = errno;
  if (m_nKept > 0) (void)m_file.WriteAllAt(m_pOldBytes.get(), m_nKept, 0);
  (void)ResizeFile(m_file, m_nOldSize);
  (void)SyncToDisk(m_file);
  m_bRewrite = false;
  m_pOldBytes.reset();
  m_nKept = 0;
  m_nKeptRoom = 0;
  errno = cause;
}

bool OutputFile::WriteAll(const void* data, std::size_t count) {
  if (m_bFailed) return false;
  if (!m_bRewrite) {
    m_bFailed = !m_file.WriteAll(data, count);
    return !m_bFailed;
  }
  // Positioned both ways: on Windows a positioned read moves the file's position.
  if (!KeepOldBytes(count) || !m_file.WriteAllAt(data, count, m_nWritten)) {
    m_bFailed = true;
    RestoreOldContent();
    return false;
  }
  m_nWritten += static_cast<std::int64_t>(count);
  return true;
}

bool OutputFile::Commit() {
  if (!m_file.IsOpen() || m_bFailed) {
    Discard();
    return false;
  }
  if (m_bRewrite) {
    if (!ResizeFile(m_file, m_nWritten) || !SyncToDisk(m_file)) {
      RestoreOldContent();
      Discard();
      return false;
    }
    m_bRewrite = false;
    m_pOldBytes.reset();
    return m_file.Close();
  }
  if (m_bInPlace) {
    m_bInPlace = false;
    return m_file.Close();
  }
  const bool synced = SyncToDisk(m_file);
  const bool closed = m_file.Close();
  if (!synced || !closed || !RenameOver(m_chTempName, m_chFinalName)) {
    Discard();
    return false;
  }
  m_chTempName[0] = '\0';
  return true;
}

void OutputFile::Discard() {
  if (m_bRewrite) RestoreOldContent();
  const int cause = errno;
  (void)m_file.Close();
  errno = cause;
  m_bInPlace = false;
  m_bFailed = false;
  m_pOldBytes.reset();
  m_nKept = 0;
  m_nKeptRoom = 0;
  if (m_chTempName[0] != '\0') {
    RemoveFile(m_chTempName);
    m_chTempName[0] = '\0';
  }
}
