// Reads a log line against "%u:%u:%u:%u | %f Hz | %s | %d | %d" with the C
// library's formatted-input rules, without the C library: it is the per-line
// hot path. A blank in the pattern matches any run of white space (also
// none), other pattern characters must come next, each field skips white
// space before it, and matching stops at the first character that does not
// fit. Integers too large for 32 bits saturate at their type's limits; a
// minus sign on a time field negates modulo 2^32, as the C library reads it.
#ifndef ZELQMIDI_LOG_LINE_MATCHER_H
#define ZELQMIDI_LOG_LINE_MATCHER_H

#include <cstddef>
#include <cstdint>

constexpr int kTimeFields = 4;
constexpr int kNoteLineFields = 8;
constexpr std::size_t kNameFieldChars = 7;  // the name field keeps this many characters

struct LogLineFields {
  std::uint32_t m_nHours;
  std::uint32_t m_nMinutes;
  std::uint32_t m_nSeconds;
  std::uint32_t m_nHundredths;
  const char* m_pFrequency;  // field 5 as text in the line (not zero-terminated)
  std::size_t m_nFrequencyLength;
  char m_chName[kNameFieldChars + 1];  // field 6, zero-terminated; cut when longer
  std::size_t m_nNameLength;           // the whole field's length, also when cut
  std::int32_t m_nDeviation;           // field 7, cents
  std::int32_t m_nLevel;               // field 8, dB
};

// Matches at most `fieldLimit` fields of the line, which ends at its zero or
// after `length` characters, whichever comes first. Returns the number of
// fields filled (0 when the line ends before the first field).
int MatchLogLine(const char* line, std::size_t length, LogLineFields& fields, int fieldLimit);

// The value of a matched frequency field, as the C library converts it
// (correctly rounded to float; the decimal point is always ".").
float ReadFrequencyValue(const LogLineFields& fields);

#endif
