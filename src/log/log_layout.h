// The layout of a host log file: six header lines of any text, the
// start-of-log line as the seventh, then log lines up to the end-of-log line.
// Both framing lines carry their text at character offset 15, behind a time
// stamp of eleven characters, a blank, a bar and two blanks.
#ifndef ZELQMIDI_LOG_LOG_LAYOUT_H
#define ZELQMIDI_LOG_LOG_LAYOUT_H

#include <cstddef>
#include <cstring>

constexpr int kHeaderLines = 6;
constexpr std::size_t kInfoOffset = 15;
inline constexpr char kStartOfLogInfo[] = "INFO> start of logfile";
inline constexpr char kEndOfLogInfo[] = "INFO> end of logfile";

// For zero-terminated lines as read (at most 127 characters); a line too
// short to hold the text at offset 15 has none. Inline: a conversion asks
// this of every line.
template <std::size_t N>
bool HasTextAtInfoOffset(const char* line, const char (&text)[N]) {
  return std::memchr(line, '\0', kInfoOffset) == nullptr && std::strncmp(line + kInfoOffset, text, N - 1) == 0;
}

inline bool IsStartOfLogLine(const char* line) { return HasTextAtInfoOffset(line, kStartOfLogInfo); }
inline bool IsEndOfLogLine(const char* line) { return HasTextAtInfoOffset(line, kEndOfLogInfo); }

#endif
