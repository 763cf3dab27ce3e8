#include "log/log_reader.h"

#include <cstring>
#include <initializer_list>

bool LogReader::Open(const char* name) {
  Close();
  m_bAtEnd = false;
  m_bFailed = false;
  m_file = OpenLogFile(name);
  return m_file.IsOpen();
}

void LogReader::Close() {
  (void)m_file.Close();
  m_nNext = 0;  // nothing read before the close can come out after it
  m_nEnd = 0;
}

bool LogReader::Fill() {
  if (m_nNext < m_nEnd) return true;
  if (m_bAtEnd || m_bFailed || !m_file.IsOpen()) return false;
  const std::int64_t got = m_file.ReadSome(m_chBuffer, sizeof m_chBuffer);
  if (got < 0) {
    m_bFailed = true;
    return false;
  }
  if (got == 0) {
    m_bAtEnd = true;
    return false;
  }
  m_nNext = 0;
  m_nEnd = static_cast<std::size_t>(got);
  return true;
}

ReadResult LogReader::ReadLine(char (&out)[kLineChars + 1]) {
  std::size_t length = 0;
  bool any = false;  // a line end alone is a line too
  while (length < kLineChars) {
    if (!Fill()) break;
    // The run up to the next line end or carriage return, in one copy.
    std::size_t run = m_nEnd - m_nNext;
    if (run > kLineChars - length) run = kLineChars - length;
    const char* from = m_chBuffer + m_nNext;
    for (const char end : {'\n', '\r'}) {
      if (const void* stop = std::memchr(from, end, run)) {
        run = static_cast<std::size_t>(static_cast<const char*>(stop) - from);
      }
    }
    if (run > 0) {
      std::memcpy(out + length, from, run);
      length += run;
      m_nNext += run;
      any = true;
      continue;
    }
    const char c = m_chBuffer[m_nNext];
    if (c == '\n') {
      ++m_nNext;
      any = true;
      break;
    }
    if (c == '\r') {
      // A carriage return right before a line feed belongs to the line end.
      ++m_nNext;
      if (Fill() && m_chBuffer[m_nNext] == '\n') {
        ++m_nNext;
        any = true;
        break;
      }
      if (m_bFailed) break;
      out[length++] = c;
      any = true;
      continue;
    }
    out[length++] = c;
    ++m_nNext;
    any = true;
  }
  out[length] = '\0';
  if (m_bFailed) return ReadResult::kError;
  return any ? ReadResult::kLine : ReadResult::kEnd;
}
