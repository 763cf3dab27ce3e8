// The line matcher against the C library's sscanf with the same pattern, on
// arbitrary lines: the count and every filled field must agree. Lines whose
// integer fields leave 32 bits are skipped, since there the matcher
// saturates where the library wraps.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/line_matcher.h"

namespace {

constexpr std::size_t kLineChars = 127;
constexpr const char* kPattern = "%u:%u:%u:%u | %f Hz | %s | %d | %d";
// The same pattern with the start and end of every integer field marked.
constexpr const char* kMarkedPattern = "%n%u%n:%n%u%n:%n%u%n:%n%u%n | %f Hz | %s | %n%d%n | %n%d%n";

// An optionally signed decimal integer as the library read it, after white
// space: does its magnitude fit the field's 32-bit type?
bool FitsThirtyTwoBits(const char* text, const char* end, bool isSigned) {
  while (text != end && (*text == ' ' || (*text >= '\t' && *text <= '\r'))) ++text;
  bool negative = false;
  if (text != end && (*text == '+' || *text == '-')) negative = *text++ == '-';
  while (text != end && *text == '0') ++text;
  std::size_t digits = static_cast<std::size_t>(end - text);
  if (digits > 10) return false;
  std::uint64_t magnitude = 0;
  for (; text != end; ++text) magnitude = magnitude * 10 + static_cast<std::uint64_t>(*text - '0');
  if (!isSigned) return magnitude <= 4294967295u;
  return magnitude <= (negative ? 2147483648u : 2147483647u);
}

bool IntegerFieldsFit(const char* line) {
  int marks[12];
  for (int& mark : marks) mark = -1;
  unsigned time[4];
  float frequency;
  char name[kLineChars + 1];
  int deviation;
  int level;
  int count = std::sscanf(line, kMarkedPattern, &marks[0], &time[0], &marks[1], &marks[2], &time[1], &marks[3],
                          &marks[4], &time[2], &marks[5], &marks[6], &time[3], &marks[7], &frequency, name, &marks[8],
                          &deviation, &marks[9], &marks[10], &level, &marks[11]);
  const int fieldOfMark[6] = {1, 2, 3, 4, 7, 8};  // field number of each marked pair
  for (int i = 0; i < 6; ++i) {
    if (count < fieldOfMark[i]) break;
    int start = marks[2 * i];
    int end = marks[2 * i + 1];
    if (start < 0 || end < start) std::abort();  // a filled field is always marked
    if (!FitsThirtyTwoBits(line + start, line + end, fieldOfMark[i] > 4)) return false;
  }
  return true;
}

bool SameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  std::uint32_t bitsA;
  std::uint32_t bitsB;
  std::memcpy(&bitsA, &a, sizeof a);
  std::memcpy(&bitsB, &b, sizeof b);
  return bitsA == bitsB;
}

[[noreturn]] void Mismatch(const char* line, const char* what) {
  std::fprintf(stderr, "line matcher and sscanf differ on %s for the line:\n", what);
  for (const char* c = line; *c != '\0'; ++c) std::fprintf(stderr, "\\x%02x", static_cast<unsigned char>(*c));
  std::fprintf(stderr, "\n");
  std::abort();
}

// Matches `text` (which ends at its zero or after `length` characters) and
// compares with sscanf on `line`, the same characters zero-terminated.
void CompareWithLibrary(const char* line, const char* text, std::size_t length) {
  unsigned time[4] = {};
  float frequency = 0.0f;
  char name[kLineChars + 1] = {};
  int deviation = 0;
  int level = 0;
  int expected = std::sscanf(line, kPattern, &time[0], &time[1], &time[2], &time[3], &frequency, name, &deviation,
                             &level);
  if (expected == EOF) expected = 0;

  LogLineFields fields;
  int count = MatchLogLine(text, length, fields, kNoteLineFields);
  if (count != expected) Mismatch(line, "the count");
  const std::uint32_t matched[4] = {fields.m_nHours, fields.m_nMinutes, fields.m_nSeconds, fields.m_nHundredths};
  for (int i = 0; i < 4 && i < count; ++i) {
    if (matched[i] != time[i]) Mismatch(line, "a time field");
  }
  if (count >= 5) {
    if (fields.m_pFrequency < text || fields.m_pFrequency + fields.m_nFrequencyLength > text + std::strlen(line)) {
      Mismatch(line, "the frequency text");
    }
    if (!SameFloat(ReadFrequencyValue(fields), frequency)) Mismatch(line, "the frequency");
  }
  if (count >= 6) {
    std::size_t nameLength = std::strlen(name);
    if (fields.m_nNameLength != nameLength) Mismatch(line, "the name length");
    if (std::strncmp(fields.m_chName, name, kNameFieldChars) != 0) Mismatch(line, "the name");
  }
  if (count >= 7 && fields.m_nDeviation != deviation) Mismatch(line, "the deviation");
  if (count >= 8 && fields.m_nLevel != level) Mismatch(line, "the level");

  // Fewer fields asked for: the same fields, no more.
  for (int limit = 0; limit < kNoteLineFields; ++limit) {
    LogLineFields limited;
    int limitedCount = MatchLogLine(text, length, limited, limit);
    if (limitedCount != (count < limit ? count : limit)) Mismatch(line, "the count under a field limit");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char line[kLineChars + 1];
  std::size_t length = size < kLineChars ? size : kLineChars;
  std::memcpy(line, data, length);
  line[length] = '\0';
  if (!IntegerFieldsFit(line)) return 0;

  // Ended by its zero alone.
  CompareWithLibrary(line, line, static_cast<std::size_t>(-1));
  // Ended by its length alone: a copy of exactly that size without a zero,
  // so that the address sanitizer catches any read behind it.
  auto* exact = static_cast<char*>(std::malloc(length == 0 ? 1 : length));
  if (exact == nullptr) return 0;
  std::memcpy(exact, data, length);
  CompareWithLibrary(line, exact, length);
  std::free(exact);
  return 0;
}
