// The host logs the command writes itself (listen's --log, the take record
// keeps): six header lines, the start-of-log line, the host lines, the
// end-of-log line. A line of 127 characters or more is read back as two, so
// every line written stays shorter.
#ifndef ZELQMIDI_TOOLS_COMMON_LOG_HEADER_H
#define ZELQMIDI_TOOLS_COMMON_LOG_HEADER_H

#include <cstdint>
#include <string>

constexpr int kHeaderLineCount = 6;
constexpr std::size_t kHeaderLineRoom = 120;  // characters of a header line we write
constexpr std::size_t kLongestLogLine = 126;  // a longer line is read back as two
// The last time a host line can carry: hours run 0 to 23.
constexpr std::int64_t kLastTimeStampCs = 24LL * 60 * 60 * 100 - 1;

// Header text on one line of the log and within kHeaderLineRoom: control
// characters become "?", a longer text is cut with "...".
std::string FitHeaderLine(std::string text);

// A host line as it goes into a log: cut to kLongestLogLine characters.
std::string FitLogLine(const std::string& line);

// "2026-12-24 10:00:00 UTC", now.
std::string UtcNow();

// "hh:mm:ss:cc"; `centiseconds` held to 0 to kLastTimeStampCs.
std::string FormatTimeStamp(std::int64_t centiseconds);
// "hh:mm:ss:cc |  INFO> <text>"
std::string FormatInfoLine(std::int64_t centiseconds, const char* text);
// "00:00:00:00 |  INFO> start of logfile", the log's first line after its header.
std::string FormatStartOfLogLine();
// "hh:mm:ss:cc |  INFO> end of logfile"
std::string FormatEndOfLogLine(std::int64_t centiseconds);

#endif
