// Reads a host log as text lines of at most 127 characters: a line ends at a
// line feed (a carriage return right before it is dropped with it), and a
// longer line comes in pieces of 127. Reads through a buffer of its own.
#ifndef ZELQMIDI_LOG_LOG_READER_H
#define ZELQMIDI_LOG_LOG_READER_H

#include <cstddef>

#include "base/platform.h"

constexpr std::size_t kLineChars = 127;  // longest line; buffers hold one more for the zero

enum class ReadResult { kLine, kEnd, kError };

class LogReader {
 public:
  LogReader() = default;
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;
  ~LogReader() { Close(); }

  // Opens read-only, never creating; false when missing, unreadable or a directory.
  bool Open(const char* name);
  bool IsOpen() const { return m_file.IsOpen(); }
  // Reads the next line into out (zero-terminated). kEnd when the file ended
  // before any character of a line; kError on a read error.
  ReadResult ReadLine(char (&out)[kLineChars + 1]);
  // True once a read has met the end of the file.
  bool ReachedEnd() const { return m_bAtEnd; }
  void Close();

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  // Makes at least one byte available; false at the end or on an error.
  bool Fill();

  FileHandle m_file;
  bool m_bAtEnd = false;
  bool m_bFailed = false;
  std::size_t m_nNext = 0;
  std::size_t m_nEnd = 0;
  char m_chBuffer[kBufferBytes];
};

#endif
