/*
 * Builds single lines of log text, without line ends. FormatTimeStamp turns hundredths of a second
 * into clock text, FormatInfoLine puts that before a message, and the start and end lines are
 * fixed messages passed through it.
 */
#include "tools/zelqmidi/common/log_header.h"

#include <cstdio>
#include <ctime>

std::string FitHeaderLine(std::string text) {
  for (char& c : text) {
    // Without the cast, bytes from 0x80 up, as in UTF-8 text, would be negative where char is
    // signed and turn into "?".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (text.size() > kHeaderLineRoom) text = text.substr(0, kHeaderLineRoom - 3) + "...";
  return text;
}

std::string FitLogLine(const std::string& line) { return line.substr(0, kLongestLogLine); }

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm* parts = std::gmtime(&now);  // one thread: the shared result is safe
  char text[32] = "an unknown time";
  if (parts != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", parts);
  return text;
}

std::string FormatTimeStamp(std::int64_t centiseconds) {
  if (centiseconds < 0) centiseconds = 0;
  if (centiseconds > kLastTimeStampCs) centiseconds = kLastTimeStampCs;
  // 366101 gives 1 hour, 61 % 60 = 1 minute, 3661 % 60 = 1 second and 1 hundredth: "01:01:01:01".
  const auto hours = static_cast<int>(centiseconds / 360000);
  const auto minutes = static_cast<int>(centiseconds / 6000 % 60);
  const auto seconds = static_cast<int>(centiseconds / 100 % 60);
  const auto hundredths = static_cast<int>(centiseconds % 100);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", hours, minutes, seconds, hundredths);
  return text;
}

std::string FormatInfoLine(std::int64_t centiseconds, const char* text) {
  return FormatTimeStamp(centiseconds) + " |  INFO> " + text;
}

std::string FormatStartOfLogLine() { return FormatInfoLine(0, "start of logfile"); }

std::string FormatEndOfLogLine(std::int64_t centiseconds) { return FormatInfoLine(centiseconds, "end of logfile"); }
