#include "log/line_matcher.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

// Beyond this every magnitude is "too large" for any 32-bit field; the
// accumulator stops growing here, so long digit runs cannot overflow it.
constexpr std::uint64_t kMagnitudeCap = std::uint64_t{1} << 33;

// White space of the C locale: blank, tab, line feed, vertical tab, form feed,
// carriage return. The log format is fixed, so the host's locale plays no part.
inline bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c | 0x20 : c; }

// The unread rest of the line; `end` is its terminating zero or the length
// limit, whichever came first, so nothing behind it is ever read.
struct LineCursor {
  const char* p;
  const char* end;

  bool AtEnd() const { return p == end; }
  unsigned char Peek() const { return static_cast<unsigned char>(*p); }
  void SkipBlanks() {
    while (p != end && IsBlank(Peek())) ++p;
  }
  // A character of the pattern other than a blank: it must come next.
  bool Take(char expected) {
    if (p == end || *p != expected) return false;
    ++p;
    return true;
  }
  // Case-insensitive literal, for "nan", "inf" and "inity".
  bool TakeLetters(const char* lower) {
    for (; *lower != '\0'; ++lower) {
      if (p == end || Lower(Peek()) != static_cast<unsigned char>(*lower)) return false;
      ++p;
    }
    return true;
  }
};

// An optionally signed run of decimal digits, its magnitude capped. False
// when no digit comes (a sign alone is no number).
bool ReadMagnitude(LineCursor& cursor, bool& negative, std::uint64_t& magnitude) {
  cursor.SkipBlanks();
  negative = false;
  if (!cursor.AtEnd() && (cursor.Peek() == '+' || cursor.Peek() == '-')) {
    negative = cursor.Peek() == '-';
    ++cursor.p;
  }
  if (cursor.AtEnd() || !IsDigit(cursor.Peek())) return false;
  magnitude = 0;
  do {
    magnitude = magnitude * 10 + (cursor.Peek() - '0');
    if (magnitude > kMagnitudeCap) magnitude = kMagnitudeCap;
    ++cursor.p;
  } while (!cursor.AtEnd() && IsDigit(cursor.Peek()));
  return true;
}

// A minus sign negates modulo 2^32, as the C library reads an unsigned field;
// a magnitude beyond 32 bits saturates whatever its sign.
bool ReadUnsigned(LineCursor& cursor, std::uint32_t& value) {
  bool negative;
  std::uint64_t magnitude;
  if (!ReadMagnitude(cursor, negative, magnitude)) return false;
  if (magnitude > std::numeric_limits<std::uint32_t>::max()) {
    value = std::numeric_limits<std::uint32_t>::max();
  } else {
    auto low = static_cast<std::uint32_t>(magnitude);
    value = negative ? 0u - low : low;
  }
  return true;
}

bool ReadSigned(LineCursor& cursor, std::int32_t& value) {
  bool negative;
  std::uint64_t magnitude;
  if (!ReadMagnitude(cursor, negative, magnitude)) return false;
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
  if (negative) {
    value = magnitude > kMaxPositive + 1 ? std::numeric_limits<std::int32_t>::min()
                                         : static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  } else {
    value = magnitude > kMaxPositive ? std::numeric_limits<std::int32_t>::max()
                                     : static_cast<std::int32_t>(magnitude);
  }
  return true;
}

// Takes exactly the characters the C library's %f consumes: a sign; then
// "nan", "inf" or "infinity" (any case; "nan" takes no parenthesised tail,
// and a started "infinity" must be finished); or digits with one point and an
// exponent that needs a digit before it and may carry a sign directly behind
// its letter; after "0x" the digits are hexadecimal and the exponent letter
// is "p". The field fails on a sign or point without digits, and on "0x"
// with neither digit nor point behind it ("0x." is read as zero).
bool ReadFloatSpan(LineCursor& cursor, const char*& span, std::size_t& spanLength) {
  cursor.SkipBlanks();
  if (cursor.AtEnd()) return false;
  const char* start = cursor.p;
  if (cursor.Peek() == '+' || cursor.Peek() == '-') {
    ++cursor.p;
    if (cursor.AtEnd()) return false;
  }
  unsigned char first = Lower(cursor.Peek());
  if (first == 'n') {
    if (!cursor.TakeLetters("nan")) return false;
  } else if (first == 'i') {
    if (!cursor.TakeLetters("inf")) return false;
    if (!cursor.AtEnd() && Lower(cursor.Peek()) == 'i' && !cursor.TakeLetters("inity")) return false;
  } else {
    bool hexadecimal = false;
    bool gotDigit = false;
    bool gotPoint = false;
    bool gotExponent = false;
    bool afterExponentLetter = false;
    if (first == '0') {
      ++cursor.p;
      if (!cursor.AtEnd() && Lower(cursor.Peek()) == 'x') {
        ++cursor.p;
        hexadecimal = true;
      } else {
        gotDigit = true;
      }
    }
    const unsigned char exponentLetter = hexadecimal ? 'p' : 'e';
    while (!cursor.AtEnd()) {
      unsigned char c = cursor.Peek();
      bool justTookExponentLetter = false;
      if (IsDigit(c) || (hexadecimal && !gotExponent && IsHexDigit(c))) {
        gotDigit = true;
      } else if (afterExponentLetter && (c == '+' || c == '-')) {
      } else if (gotDigit && !gotExponent && Lower(c) == exponentLetter) {
        gotExponent = gotPoint = justTookExponentLetter = true;
      } else if (!gotPoint && c == '.') {
        gotPoint = true;
      } else {
        break;
      }
      afterExponentLetter = justTookExponentLetter;
      ++cursor.p;
    }
    if (hexadecimal) {
      if (!gotDigit && !gotPoint) return false;
    } else if (!gotDigit) {
      return false;
    }
  }
  span = start;
  spanLength = static_cast<std::size_t>(cursor.p - start);
  return true;
}

bool ReadName(LineCursor& cursor, LogLineFields& fields) {
  cursor.SkipBlanks();
  if (cursor.AtEnd()) return false;
  const char* start = cursor.p;
  while (!cursor.AtEnd() && !IsBlank(cursor.Peek())) ++cursor.p;
  std::size_t length = static_cast<std::size_t>(cursor.p - start);
  std::size_t kept = length < kNameFieldChars ? length : kNameFieldChars;
  std::memcpy(fields.m_chName, start, kept);
  fields.m_chName[kept] = '\0';
  fields.m_nNameLength = length;
  return true;
}

// " | ": any white space, the bar, any white space.
bool TakeBar(LineCursor& cursor) {
  cursor.SkipBlanks();
  if (!cursor.Take('|')) return false;
  cursor.SkipBlanks();
  return true;
}

// The decimal order of magnitude (or binary, for hexadecimal text) of a
// number too large or too small for a float: where its first nonzero digit
// stands relative to the point, plus the exponent. Only its sign is used, and
// a number is out of range only far from order 0.
std::int64_t ReadOrderOfMagnitude(const char* text, const char* end, bool hexadecimal) {
  constexpr std::int64_t kOrderCap = std::int64_t{1} << 40;
  std::int64_t order = 0;
  bool seenNonzero = false;
  bool afterPoint = false;
  const int digitWeight = hexadecimal ? 4 : 1;
  const char exponentLetter = hexadecimal ? 'p' : 'e';
  for (; text != end; ++text) {
    auto c = static_cast<unsigned char>(*text);
    if (c == '.') {
      afterPoint = true;
    } else if (Lower(c) == static_cast<unsigned char>(exponentLetter)) {
      break;
    } else if (!seenNonzero && c == '0') {
      if (afterPoint && order > -kOrderCap) order -= digitWeight;
    } else {
      seenNonzero = true;
      if (!afterPoint && order < kOrderCap) order += digitWeight;
    }
  }
  if (text == end) return order;
  ++text;
  bool negative = false;
  if (text != end && (*text == '+' || *text == '-')) negative = *text++ == '-';
  std::int64_t exponent = 0;
  for (; text != end && IsDigit(static_cast<unsigned char>(*text)); ++text) {
    if (exponent < kOrderCap) exponent = exponent * 10 + (*text - '0');
  }
  return negative ? order - exponent : order + exponent;
}

}  // namespace

int MatchLogLine(const char* line, std::size_t length, LogLineFields& fields, int fieldLimit) {
  LineCursor cursor{line, line + ::strnlen(line, length)};
  int filled = 0;
  std::uint32_t* timeFields[kTimeFields] = {&fields.m_nHours, &fields.m_nMinutes, &fields.m_nSeconds,
                                            &fields.m_nHundredths};
  for (int i = 0; i < kTimeFields; ++i) {
    if (filled == fieldLimit) return filled;
    if (i > 0 && !cursor.Take(':')) return filled;
    if (!ReadUnsigned(cursor, *timeFields[i])) return filled;
    ++filled;
  }
  if (filled == fieldLimit || !TakeBar(cursor)) return filled;
  if (!ReadFloatSpan(cursor, fields.m_pFrequency, fields.m_nFrequencyLength)) return filled;
  if (++filled == fieldLimit) return filled;
  cursor.SkipBlanks();
  if (!cursor.Take('H') || !cursor.Take('z') || !TakeBar(cursor)) return filled;
  if (!ReadName(cursor, fields)) return filled;
  if (++filled == fieldLimit || !TakeBar(cursor)) return filled;
  if (!ReadSigned(cursor, fields.m_nDeviation)) return filled;
  if (++filled == fieldLimit || !TakeBar(cursor)) return filled;
  if (!ReadSigned(cursor, fields.m_nLevel)) return filled;
  return ++filled;
}

float ReadFrequencyValue(const LogLineFields& fields) {
  const char* text = fields.m_pFrequency;
  const char* end = text + fields.m_nFrequencyLength;
  bool negative = false;
  if (text != end && (*text == '+' || *text == '-')) negative = *text++ == '-';
  bool hexadecimal = end - text >= 2 && text[0] == '0' && Lower(static_cast<unsigned char>(text[1])) == 'x';
  if (hexadecimal) text += 2;
  float value = 0.0f;
  std::errc error =
      std::from_chars(text, end, value, hexadecimal ? std::chars_format::hex : std::chars_format::general).ec;
  if (error == std::errc::result_out_of_range) {
    value = ReadOrderOfMagnitude(text, end, hexadecimal) > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (error != std::errc{}) {
    value = 0.0f;  // "0x." and "0x.p…": the C library reads the leading zero
  }
  return negative ? -value : value;
}
