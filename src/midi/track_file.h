// A temporary track file: read/write, created when absent and never
// truncated, with one position for reading and writing. Output is buffered;
// moving the position or reading pushes it into the file. A failed write is
// remembered so that the finishing step never reports a damaged track as written.
#ifndef ZELQMIDI_MIDI_TRACK_FILE_H
#define ZELQMIDI_MIDI_TRACK_FILE_H

#include <cstddef>
#include <cstdint>

#include "base/platform.h"

class TrackFile {
 public:
  TrackFile() = default;
  TrackFile(const TrackFile&) = delete;
  TrackFile& operator=(const TrackFile&) = delete;
  ~TrackFile();  // closes with pending output written; the file stays

  // Opens the named file afresh at position 0 and takes an exclusive lock on
  // it; false when it cannot be opened or another process holds the lock.
  bool Open(const char* name);
  bool IsOpen() const { return m_file.IsOpen(); }
  bool HasFailed() const { return m_bFailed; }
  // True when `name` names this open file (also through another link).
  bool IsNamedBy(const char* name) const { return m_file.IsNamedBy(name); }

  void PutByte(std::uint8_t value) {
    if (m_nBuffered == kBufferBytes) Flush();
    m_chBuffer[m_nBuffered++] = value;
  }
  // Moves the position to an absolute offset.
  void Seek(std::int64_t offset);
  // Reads exactly `count` bytes at the position; false on a short read.
  bool Read(std::uint8_t* out, std::size_t count);
  // Removes the file by name while the lock is still held, then closes it.
  void CloseAndRemove(const char* name);
  // Writes what is pending and closes; false when anything failed.
  bool Close();

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  void Flush();

  FileHandle m_file;
  bool m_bFailed = false;
  std::int64_t m_nBufferOffset = 0;  // file offset of m_chBuffer[0]
  std::size_t m_nBuffered = 0;
  std::uint8_t m_chBuffer[kBufferBytes];
};

#endif
