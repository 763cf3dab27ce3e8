/*
 * Buffers sequential output for a file addressed by absolute offsets. The current position is
 * m_nBufferOffset plus the bytes still pending, so Seek and Read flush before they use or change
 * the offset.
 */
#include "midi/track_file.h"

TrackFile::~TrackFile() { (void)Close(); }

bool TrackFile::Open(const char* name) {
  (void)Close();
  m_bFailed = false;
  m_nBufferOffset = 0;
  m_nBuffered = 0;
  m_file = OpenTrackFile(name);
  return m_file.IsOpen();
}

void TrackFile::Flush() {
  if (m_nBuffered == 0) return;
  if (!m_file.WriteAllAt(m_chBuffer, m_nBuffered, m_nBufferOffset)) m_bFailed = true;
  // The offset moves on even after a failed write; m_bFailed keeps the loss on record until the
  // next Open.
  m_nBufferOffset += static_cast<std::int64_t>(m_nBuffered);
  m_nBuffered = 0;
}

void TrackFile::Seek(std::int64_t offset) {
  Flush();
  m_nBufferOffset = offset;
}

bool TrackFile::Read(std::uint8_t* out, std::size_t count) {
  Flush();
  if (!m_file.ReadAllAt(out, count, m_nBufferOffset)) return false;
  m_nBufferOffset += static_cast<std::int64_t>(count);
  return true;
}

void TrackFile::CloseAndRemove(const char* name) {
  if (m_file.IsOpen()) {
    RemoveFile(name);  // while the lock is held, so no other recording's file is removed
    (void)m_file.Close();
  }
  // Output still pending is discarded, not written.
  m_nBuffered = 0;
}

bool TrackFile::Close() {
  if (!m_file.IsOpen()) return !m_bFailed;
  Flush();
  if (!m_file.Close()) m_bFailed = true;
  return !m_bFailed;
}
