// The layout of a host log file: six header lines of any text, the
// start-of-log line as the seventh, then log lines up to the end-of-log line.
// Both framing lines carry their text at character offset 15, behind a time
// stamp of eleven characters, a blank, a bar and two blanks.
#ifndef ZELQMIDI_LOG_LOG_LAYOUT_H
#define ZELQMIDI_LOG_LOG_LAYOUT_H

#include <cstddef>

constexpr int kHeaderLines = 6;
constexpr std::size_t kInfoOffset = 15;

// For zero-terminated lines as read (at most 127 characters); a line too
// short to hold the text at offset 15 is neither.
bool IsStartOfLogLine(const char* line);
bool IsEndOfLogLine(const char* line);

#endif
