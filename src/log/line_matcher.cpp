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
// Every blank is at most ' ', and most characters that follow a field are
// above it, so the first comparison usually decides.
inline bool IsBlank(unsigned char c) {
  constexpr std::uint64_t kBlanks = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t') |
                                    (std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\v') |
                                    (std::uint64_t{1} << '\f') | (std::uint64_t{1} << '\r');
  return c <= ' ' && ((kBlanks >> c) & 1) != 0;
}
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(unsigned char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c | 0x20 : c; }

// Every reader takes the position `p` by reference and the end of the line;
// `end` is the line's terminating zero or the length limit, whichever came
// first, so nothing behind it is ever read. All of them are inlined into the
// one matching function, so the position stays in a register.
#define ZELQMIDI_HOT [[gnu::always_inline]] inline

ZELQMIDI_HOT void SkipBlanks(const char*& p, const char* end) {
  while (p != end && IsBlank(static_cast<unsigned char>(*p))) ++p;
}

// A character of the pattern other than a blank: it must come next.
ZELQMIDI_HOT bool Take(const char*& p, const char* end, char expected) {
  if (p == end || *p != expected) return false;
  ++p;
  return true;
}

// Case-insensitive literal, for "nan", "inf" and "inity".
bool TakeLetters(const char*& p, const char* end, const char* lower) {
  for (; *lower != '\0'; ++lower) {
    if (p == end || Lower(static_cast<unsigned char>(*p)) != static_cast<unsigned char>(*lower)) return false;
    ++p;
  }
  return true;
}

// The host writes every line in one layout; these readers take its usual
// pieces at once and leave anything else to the general readers, which give
// the same result on the usual pieces too.

// Eight characters of the form "dd:dd:dd", tested all at once: the digits
// have 3 as their high half and stay below 0x40 when 6 is added, and no byte
// carries into the next.
inline std::uint64_t LoadBytes(const char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline bool IsDigitsAndColons(std::uint64_t value) {
  static constexpr char kMask[8] = {'\xF0', '\xF0', '\xFF', '\xF0', '\xF0', '\xFF', '\xF0', '\xF0'};
  static constexpr char kWanted[8] = {'0', '0', ':', '0', '0', ':', '0', '0'};
  static constexpr char kAddend[8] = {6, 6, 0, 6, 6, 0, 6, 6};
  const std::uint64_t mask = LoadBytes(kMask);
  const std::uint64_t wanted = LoadBytes(kWanted);
  return (value & mask) == wanted && ((value + LoadBytes(kAddend)) & mask) == wanted;
}

// "hh:mm:ss:cc", two digits each, not followed by another digit.
ZELQMIDI_HOT bool ReadUsualTimeStamp(const char*& p, const char* end, LogLineFields& fields) {
  constexpr std::ptrdiff_t kStampChars = 11;
  if (end - p < kStampChars || !IsDigitsAndColons(LoadBytes(p)) || !IsDigitsAndColons(LoadBytes(p + 3)) ||
      (end - p > kStampChars && IsDigit(static_cast<unsigned char>(p[kStampChars])))) {
    return false;
  }
  auto twoDigits = [p](int at) { return static_cast<std::uint32_t>((p[at] - '0') * 10 + (p[at + 1] - '0')); };
  fields.m_nHours = twoDigits(0);
  fields.m_nMinutes = twoDigits(3);
  fields.m_nSeconds = twoDigits(6);
  fields.m_nHundredths = twoDigits(9);
  p += kStampChars;
  return true;
}

// The pattern piece (blank, characters, blank) written with one blank on
// either side. Should more white space follow, the field behind the piece
// skips it, as the piece's last blank would have.
template <std::size_t N>
ZELQMIDI_HOT bool TakeUsualSeparator(const char*& p, const char* end, const char (&literal)[N]) {
  constexpr std::ptrdiff_t kChars = N - 1;
  if (end - p < kChars) return false;
  for (std::ptrdiff_t i = 0; i < kChars; ++i) {
    if (p[i] != literal[i]) return false;
  }
  p += kChars;
  return true;
}

// " | ": any white space, the bar, any white space.
ZELQMIDI_HOT bool TakeBar(const char*& p, const char* end) {
  if (TakeUsualSeparator(p, end, " | ")) return true;
  SkipBlanks(p, end);
  if (!Take(p, end, '|')) return false;
  SkipBlanks(p, end);
  return true;
}

// An optionally signed run of decimal digits, its magnitude capped. False
// when no digit comes (a sign alone is no number).
ZELQMIDI_HOT bool ReadMagnitude(const char*& p, const char* end, bool& negative, std::uint64_t& magnitude) {
  SkipBlanks(p, end);
  negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  unsigned digit;
  if (p == end || (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) > 9) return false;
  std::uint64_t value = digit;
  while (++p != end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9) {
    value = value * 10 + digit;
    if (value > kMagnitudeCap) value = kMagnitudeCap;
  }
  magnitude = value;
  return true;
}

// A minus sign negates modulo 2^32, as the C library reads an unsigned field;
// a magnitude beyond 32 bits saturates whatever its sign.
ZELQMIDI_HOT bool ReadUnsigned(const char*& p, const char* end, std::uint32_t& value) {
  bool negative;
  std::uint64_t magnitude;
  if (!ReadMagnitude(p, end, negative, magnitude)) return false;
  if (magnitude > std::numeric_limits<std::uint32_t>::max()) {
    value = std::numeric_limits<std::uint32_t>::max();
  } else {
    auto low = static_cast<std::uint32_t>(magnitude);
    value = negative ? 0u - low : low;
  }
  return true;
}

ZELQMIDI_HOT bool ReadSigned(const char*& p, const char* end, std::int32_t& value) {
  bool negative;
  std::uint64_t magnitude;
  if (!ReadMagnitude(p, end, negative, magnitude)) return false;
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
  if (negative) {
    value = magnitude > kMaxPositive + 1 ? std::numeric_limits<std::int32_t>::min()
                                         : static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  } else {
    value = magnitude > kMaxPositive ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(magnitude);
  }
  return true;
}

// The rare forms of %f, kept out of the hot path: "nan", "inf", "infinity".
[[gnu::noinline]] bool TakeNamedFloat(const char*& p, const char* end, unsigned char first) {
  if (first == 'n') return TakeLetters(p, end, "nan");
  if (!TakeLetters(p, end, "inf")) return false;
  return p == end || Lower(static_cast<unsigned char>(*p)) != 'i' || TakeLetters(p, end, "inity");
}

// Takes exactly the characters the C library's %f consumes: a sign; then
// "nan", "inf" or "infinity" (any case; "nan" takes no parenthesised tail,
// and a started "infinity" must be finished); or digits with one point and an
// exponent that needs a digit before it and may carry a sign directly behind
// its letter; after "0x" the digits are hexadecimal and the exponent letter
// is "p". The field fails on a sign or point without digits, and on "0x"
// with neither digit nor point behind it ("0x." is read as zero).
ZELQMIDI_HOT bool ReadFloatSpan(const char*& p, const char* end, const char*& span, std::size_t& spanLength) {
  SkipBlanks(p, end);
  if (p == end) return false;
  const char* start = p;
  if (*p == '+' || *p == '-') {
    if (++p == end) return false;
  }
  const unsigned char first = Lower(static_cast<unsigned char>(*p));
  if (IsDigit(first) && p == start) {
    // Usual form: digits, a point, digits, and no exponent or "0x" behind.
    const char* q = p;
    while (q != end && IsDigit(static_cast<unsigned char>(*q))) ++q;
    if (q != end && *q == '.') {
      ++q;
      while (q != end && IsDigit(static_cast<unsigned char>(*q))) ++q;
    }
    if (q == end || (Lower(static_cast<unsigned char>(*q)) != 'e' && !(q == p + 1 && first == '0'))) {
      span = start;
      spanLength = static_cast<std::size_t>(q - start);
      p = q;
      return true;
    }
  }
  if (first == 'n' || first == 'i') {
    if (!TakeNamedFloat(p, end, first)) return false;
  } else {
    bool hexadecimal = false;
    bool gotDigit = false;
    bool gotPoint = false;
    bool gotExponent = false;
    bool afterExponentLetter = false;
    if (first == '0') {
      ++p;
      if (p != end && Lower(static_cast<unsigned char>(*p)) == 'x') {
        ++p;
        hexadecimal = true;
      } else {
        gotDigit = true;
      }
    }
    const unsigned char exponentLetter = hexadecimal ? 'p' : 'e';
    for (; p != end; ++p) {
      const auto c = static_cast<unsigned char>(*p);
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
    }
    if (hexadecimal) {
      if (!gotDigit && !gotPoint) return false;
    } else if (!gotDigit) {
      return false;
    }
  }
  span = start;
  spanLength = static_cast<std::size_t>(p - start);
  return true;
}

// The name runs to the next white space; its first characters are kept
// while it is read.
ZELQMIDI_HOT bool ReadName(const char*& p, const char* end, LogLineFields& fields) {
  SkipBlanks(p, end);
  if (p == end) return false;
  const char* start = p;
  std::size_t kept = 0;
  do {
    if (kept < kNameFieldChars) fields.m_chName[kept++] = *p;
    ++p;
  } while (p != end && !IsBlank(static_cast<unsigned char>(*p)));
  fields.m_chName[kept] = '\0';
  fields.m_nNameLength = static_cast<std::size_t>(p - start);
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
  const char* p = line;
  const char* const end = line + ::strnlen(line, length);
  std::uint32_t* const timeFields[kTimeFields] = {&fields.m_nHours, &fields.m_nMinutes, &fields.m_nSeconds,
                                                  &fields.m_nHundredths};
  int filled = 0;
  if (fieldLimit >= kTimeFields && ReadUsualTimeStamp(p, end, fields)) {
    filled = kTimeFields;
  }
  for (int i = filled; i < kTimeFields; ++i) {
    if (filled == fieldLimit) return filled;
    if (i > 0 && !Take(p, end, ':')) return filled;
    if (!ReadUnsigned(p, end, *timeFields[i])) return filled;
    ++filled;
  }
  if (filled == fieldLimit || !TakeBar(p, end)) return filled;
  if (!ReadFloatSpan(p, end, fields.m_pFrequency, fields.m_nFrequencyLength)) return filled;
  if (++filled == fieldLimit) return filled;
  if (!TakeUsualSeparator(p, end, " Hz | ")) {
    SkipBlanks(p, end);
    if (!Take(p, end, 'H') || !Take(p, end, 'z') || !TakeBar(p, end)) return filled;
  }
  if (!ReadName(p, end, fields)) return filled;
  if (++filled == fieldLimit || !TakeBar(p, end)) return filled;
  if (!ReadSigned(p, end, fields.m_nDeviation)) return filled;
  if (++filled == fieldLimit || !TakeBar(p, end)) return filled;
  if (!ReadSigned(p, end, fields.m_nLevel)) return filled;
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
    value = 0.0f;  // "0x.": the C library reads its leading zero
  }
  return negative ? -value : value;
}
