// The time stamp that begins every host line, "hh:mm:ss:cc", read by the
// line matcher's number rules and held to a day: hours up to 23, minutes and
// seconds up to 59, hundredths up to 99. A line without one is refused by
// every recording.
#ifndef ZELQMIDI_LOG_TIME_STAMP_H
#define ZELQMIDI_LOG_TIME_STAMP_H

#include <cstddef>
#include <cstdint>

#include "log/line_matcher.h"

constexpr std::uint32_t kMaxHours = 23;
constexpr std::uint32_t kMaxMinutes = 59;
constexpr std::uint32_t kMaxSeconds = 59;
constexpr std::uint32_t kMaxHundredths = 99;

// The time stamp of a line (which ends at its zero or after `length`
// characters) in centiseconds from 00:00:00:00; false when it has none.
inline bool ReadTimeStamp(const char* line, std::size_t length, std::int32_t& centiseconds) {
  LogLineFields fields;
  if (MatchLogLine(line, length, fields, kTimeFields) < kTimeFields || fields.m_nHours > kMaxHours ||
      fields.m_nMinutes > kMaxMinutes || fields.m_nSeconds > kMaxSeconds || fields.m_nHundredths > kMaxHundredths) {
    return false;
  }
  centiseconds = static_cast<std::int32_t>(((fields.m_nHours * 60 + fields.m_nMinutes) * 60 + fields.m_nSeconds) * 100 +
                                           fields.m_nHundredths);
  return true;
}

#endif
