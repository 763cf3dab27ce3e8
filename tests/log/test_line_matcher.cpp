// The line matcher must read every line exactly as the C library's sscanf
// reads it with the same pattern: same count, same values of every filled
// field. Only numbers too large for 32 bits differ, by design (they saturate).
#include "log/line_matcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A space in the pattern matches any run of whitespace, even none, and a conversion other than %s
// is followed at once by its literal. So "12: 30" reads on, because %u skips leading blanks, while
// "12 :30" stops at count 1 at the blank before the colon. %s runs to the next whitespace, so in
// "A4| 3" the bar becomes part of the name and the count stays at 6.
constexpr const char* kPattern = "%u:%u:%u:%u | %f Hz | %s | %d | %d";

// What sscanf made of one line. Members past `count` keep their zero defaults and take no part in
// the comparison.
struct ScannedLine {
  int count = 0;
  unsigned time[kTimeFields] = {};
  float frequency = 0.0f;
  // The whole token without a length limit, unlike the matcher's name field, which keeps only its
  // start.
  std::string name;
  int deviation = 0;
  int level = 0;
};

// The reference reading: runs sscanf on the line up to its terminating zero and brings the result
// into a form that can be held against the matcher's.
ScannedLine ScanWithLibrary(const std::string& line) {
  ScannedLine scanned;
  // %s has no width here, so the buffer must hold the longest name possible, which is the whole
  // line plus the terminator.
  std::vector<char> name(line.size() + 1);
  scanned.count = std::sscanf(line.c_str(), kPattern, &scanned.time[0], &scanned.time[1], &scanned.time[2],
                              &scanned.time[3], &scanned.frequency, name.data(), &scanned.deviation, &scanned.level);
  // sscanf gives EOF, a negative number, when the input ends before the first conversion, as with
  // "" or " ". The matcher reports plain 0 for such a line, so both cases of nothing read are made
  // one.
  if (scanned.count == EOF) scanned.count = 0;
  // The name is the sixth conversion; with a smaller count sscanf has stored nothing in the
  // buffer.
  if (scanned.count >= 6) scanned.name = name.data();
  return scanned;
}

// Quotes a line for a failure message and escapes what would be invisible or break the message up,
// so that a tab, a carriage return or the byte 0x80 (shown as \x80) can be told apart.
std::string Printable(const std::string& text) {
  std::string shown = "\"";
  // Taken as unsigned so that a byte such as 0x80 prints as two hex digits; as a negative char it
  // would be widened to ffffff80 and not fit in `code`.
  for (unsigned char c : text) {
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c < 0x20 || c >= 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      shown += code;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown + "\"";
}

// Compares bit by bit, so that -0 and 0 count as different and a lost sign in "-0 Hz" is noticed,
// which == would let pass. Rounding must match to the last bit as well.
bool SameFloat(float a, float b) {
  // Two NaNs are the same whatever their sign and payload bits; a NaN against a number is a
  // mismatch.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  std::uint32_t bitsA;
  std::uint32_t bitsB;
  std::memcpy(&bitsA, &a, sizeof a);
  std::memcpy(&bitsB, &b, sizeof b);
  return bitsA == bitsB;
}

// Matches the first `length` characters of `text` (which need not end there)
// and compares with sscanf on exactly those characters.
void ExpectSameAsLibrary(const std::string& text, std::size_t length, const std::string& label) {
  // sscanf knows no length and stops at a terminating zero, so it needs its own copy that ends at
  // the cut.
  const std::string line = text.substr(0, std::min(length, text.size()));
  SCOPED_TRACE(label + " line " + Printable(line));
  ScannedLine expected = ScanWithLibrary(line);
  LogLineFields fields;
  // Fills the fields with a pattern first, so that a field the matcher counts but never writes
  // shows up as a wrong value instead of passing by chance as zero.
  std::memset(&fields, 0x5a, sizeof fields);
  // The matcher gets the uncut text, so anything it reads beyond `length` can change the result.
  // With the first good line cut at 10 it should see "00:00:01:2" and give 2 hundredths; one
  // character too far gives 23.
  int count = MatchLogLine(text.c_str(), length, fields, kNoteLineFields);
  // With different counts the fields cannot be compared one to one. The assertion leaves only this
  // helper, and the caller goes on with its next line.
  ASSERT_EQ(count, expected.count);
  const std::uint32_t time[kTimeFields] = {fields.m_nHours, fields.m_nMinutes, fields.m_nSeconds, fields.m_nHundredths};
  for (int i = 0; i < kTimeFields && i < count; ++i) {
    EXPECT_EQ(time[i], expected.time[i]) << "time field " << i + 1;
  }
  if (count >= 5) {
    // The matcher hands the frequency back as a pointer and length into the text, not as a number.
    // The stretch must lie inside the cut line before it is converted, and the text must stay
    // alive until then.
    ASSERT_GE(fields.m_pFrequency, text.c_str());
    ASSERT_LE(fields.m_pFrequency + fields.m_nFrequencyLength, text.c_str() + line.size());
    float frequency = ReadFrequencyValue(fields);
    EXPECT_TRUE(SameFloat(frequency, expected.frequency))
        << "frequency " << frequency << " (text " << std::string(fields.m_pFrequency, fields.m_nFrequencyLength)
        << ") against " << expected.frequency;
  }
  if (count >= 6) {
    // The length is that of the whole token, the text only its start: "NameLongerThanSeven" gives
    // length 19 and "NameLon".
    EXPECT_EQ(fields.m_nNameLength, expected.name.size());
    EXPECT_EQ(std::string(fields.m_chName), expected.name.substr(0, kNameFieldChars));
  }
  if (count >= 7) {
    EXPECT_EQ(fields.m_nDeviation, expected.deviation);
  }
  if (count >= 8) {
    EXPECT_EQ(fields.m_nLevel, expected.level);
  }
}

// For a line that is compared whole: the length and the terminating zero fall on the same place.
void ExpectSameAsLibrary(const std::string& line, const std::string& label) {
  ExpectSameAsLibrary(line, line.size(), label);
}

// Lines where the rules of formatted input are easy to get wrong; all their
// integers fit 32 bits.
const char* const kTrickyLines[] = {
    "00:00:01:23 | 440.00 Hz | A4 | +3 | -20",
    "23:59:59:99 | 27.5 Hz | A0 | -50 | 0",
    "00:00:01:23 |  INFO> no input signal",
    "00:00:00:00 |  INFO> start of logfile",
    "00:00:00:00 |  INFO> start of logfile>",
    "00:00:09:15 |  INFO> end of logfile",
    "",
    " ",
    "\t \n",
    "x",
    ":",
    "12",
    "12:",
    "12 :30:00:00 | 1 Hz | A4 | 0 | 0",
    "12: 30:00:00 | 1 Hz | A4 | 0 | 0",
    "\t12:30:00:00|1Hz|A4 |0|0",
    "12:30:00:00|1 Hz|A4|0|0",
    "12:30:00:00 | 440Hz | A4 | 3 | -20",
    "12:30:00:00 | 440 H z | A4 | 3 | -20",
    "12:30:00:00 | 440 hz | A4 | 3 | -20",
    "12:30:00:00 | 440 Hz A4 | 3 | -20",
    "12:30:00:00\t|\t440\tHz\t|\tA4\t|\t3\t|\t-20",
    "12:30:00:00\r\n| 440 Hz\v|\fA4 | 3 | -20\r\n",
    "12:30:00:00 | 440 Hz | A4| 3 | -20",
    "12:30:00:00 | 440 Hz | A4|3|-20",
    "12:30:00:00 | 440 Hz | A4 |3 |-20 trailing text",
    "12:30:00:00 | 440 Hz | A4 | +-3 | -20",
    "12:30:00:00 | 440 Hz | A4 | - 3 | -20",
    "12:30:00:00 | 440 Hz | A4 | 3 | -",
    "12:30:00:00 | 440 Hz | A4 | 3 | +",
    "12:30:00:00 | 440 Hz | A4 | 3 |",
    "12:30:00:00 | 440 Hz | A4 | 3",
    "12:30:00:00 | 440 Hz | A4",
    "12:30:00:00 | 440 Hz |",
    "12:30:00:00 | 440 Hz",
    "12:30:00:00 | 440",
    "12:30:00:00 |",
    "12:30:00:00",
    "+12:+30:-0:-5 | 1 Hz | A4 | 0 | 0",
    "-1:-59:-4294967273:-4294967295 | 1 Hz | A4 | 0 | 0",
    "4294967295:0:0:0 | 1 Hz | A4 | 2147483647 | -2147483648",
    "0000000000000000000000012:00:00:00 | 1 Hz | A4 | -000000000000000000000000003 | 0",
    "1:2:3:4 | 1e Hz | A4 | 0 | 0",
    "1:2:3:4 | 1eHz | A4 | 0 | 0",
    "1:2:3:4 | 1e+ Hz | A4 | 0 | 0",
    "1:2:3:4 | 1e+Hz | A4 | 0 | 0",
    "1:2:3:4 | 1e+x Hz | A4 | 0 | 0",
    "1:2:3:4 | 1e-5Hz | A4 | 0 | 0",
    "1:2:3:4 | 1E5 Hz | A4 | 0 | 0",
    "1:2:3:4 | 1.5e3Hz | A4 | 0 | 0",
    "1:2:3:4 | 1.5e3.4 Hz | A4 | 0 | 0",
    "1:2:3:4 | 1e5e3 Hz | A4 | 0 | 0",
    "1:2:3:4 | 1e+-3 Hz | A4 | 0 | 0",
    "1:2:3:4 | .5 Hz | A4 | 0 | 0",
    "1:2:3:4 | -.5 Hz | A4 | 0 | 0",
    "1:2:3:4 | 5. Hz | A4 | 0 | 0",
    "1:2:3:4 | 1.. Hz | A4 | 0 | 0",
    "1:2:3:4 | -. Hz | A4 | 0 | 0",
    "1:2:3:4 | . Hz | A4 | 0 | 0",
    "1:2:3:4 | + Hz | A4 | 0 | 0",
    "1:2:3:4 | - Hz | A4 | 0 | 0",
    "1:2:3:4 | +",
    "1:2:3:4 | .e5 Hz | A4 | 0 | 0",
    "1:2:3:4 | 0e Hz | A4 | 0 | 0",
    "1:2:3:4 | -0 Hz | A4 | 0 | 0",
    "1:2:3:4 | 00x1 Hz | A4 | 0 | 0",
    "1:2:3:4 | inf Hz | A4 | 0 | 0",
    "1:2:3:4 | -infHz | A4 | 0 | 0",
    "1:2:3:4 | INFINITY Hz | A4 | 0 | 0",
    "1:2:3:4 | infinityHz | A4 | 0 | 0",
    "1:2:3:4 | infin Hz | A4 | 0 | 0",
    "1:2:3:4 | infi Hz | A4 | 0 | 0",
    "1:2:3:4 | in Hz | A4 | 0 | 0",
    "1:2:3:4 | nan Hz | A4 | 0 | 0",
    "1:2:3:4 | -NaN Hz | A4 | 0 | 0",
    "1:2:3:4 | +nanHz | A4 | 0 | 0",
    "1:2:3:4 | nan(123) Hz | A4 | 0 | 0",
    "1:2:3:4 | nan( Hz | A4 | 0 | 0",
    "1:2:3:4 | na Hz | A4 | 0 | 0",
    "1:2:3:4 | 0x Hz | A4 | 0 | 0",
    "1:2:3:4 | -0x Hz | A4 | 0 | 0",
    "1:2:3:4 | 0xg Hz | A4 | 0 | 0",
    "1:2:3:4 | 0x1p3 Hz | A4 | 0 | 0",
    "1:2:3:4 | 0X1P-2Hz | A4 | 0 | 0",
    "1:2:3:4 | 0x.8p Hz | A4 | 0 | 0",
    "1:2:3:4 | 0x.8p+ Hz | A4 | 0 | 0",
    "1:2:3:4 | 0x. Hz | A4 | 0 | 0",
    "1:2:3:4 | -0x. Hz | A4 | 0 | 0",
    "1:2:3:4 | 0x.p3 Hz | A4 | 0 | 0",
    "1:2:3:4 | 0xp3 Hz | A4 | 0 | 0",
    "1:2:3:4 | 0x1e+5 Hz | A4 | 0 | 0",
    "1:2:3:4 | 0xeHz | A4 | 0 | 0",
    "1:2:3:4 | 0x1.8p1.5 Hz | A4 | 0 | 0",
    "1:2:3:4 | 0x1.0000018p0 Hz | A4 | 0 | 0",
    "1:2:3:4 | 1.0000000596046447753906250000001 Hz | A4 | 0 | 0",
    "1:2:3:4 | 3.4028236e38 Hz | A4 | 0 | 0",
    "1:2:3:4 | -1e99999999999999999999 Hz | A4 | 0 | 0",
    "1:2:3:4 | 1e-40 Hz | A4 | 0 | 0",
    "1:2:3:4 | 7e-46 Hz | A4 | 0 | 0",
    "1:2:3:4 | 0.0000000000000000000000000000000000000000000000000001e6 Hz | A4 | 0 | 0",
    "1:2:3:4 | 100000000000000000000000000000000000000000000000000e-20 Hz | A4 | 0 | 0",
    "1:2:3:4 | 0x1p-150 Hz | A4 | 0 | 0",
    "1:2:3:4 | 0x0.00000000000000000000000000000000000001p9 Hz | A4 | 0 | 0",
    "1:2:3:4 | 0x1p200 Hz | A4 | 0 | 0",
    "1:2:3:4 | 1,5 Hz | A4 | 0 | 0",
    "1:2:3:4 | 440 Hz | A4|B4 | 0 | 0",
    "1:2:3:4 | 440 Hz | A4|3|-20",
    "1:2:3:4 | 440 Hz | NameLongerThanSeven | 0 | 0",
    "1:2:3:4 | 440 Hz | Seven77 | 0 | 0",
    "1:2:3:4 | 440 Hz | \xc3\xa9\xa0 | 0 | 0",
    "1:2:3:4 | 440 Hz | A4 | 3 | -20 | 7",
    // The host's usual layout and its near misses.
    "00:00:01:234 | 440.00 Hz | A4 | +3 | -20",
    "00:00:01:2 | 440.00 Hz | A4 | +3 | -20",
    "00:00:1:23 | 440.00 Hz | A4 | +3 | -20",
    "00;00:01:23 | 440.00 Hz | A4 | +3 | -20",
    "00:00:01:2x | 440.00 Hz | A4 | +3 | -20",
    "0?:00:01:23 | 440.00 Hz | A4 | +3 | -20",
    "00:0;:01:23 | 440.00 Hz | A4 | +3 | -20",
    "00:00:01:2/ | 440.00 Hz | A4 | +3 | -20",
    "00:00:0::23 | 440.00 Hz | A4 | +3 | -20",
    "00:00:01:23 |  440.00 Hz  |  A4  |  +3  |  -20",
    "00:00:01:23 |\t440.00 Hz |\nA4 | +3 |\r-20",
    "00:00:01:23 | 440.00 Hz | ",
    "00:00:01:23 | 440.00 Hz |",
    "00:00:01:23 | 440.00 Hz",
    "00:00:01:23 | 440.00e1 Hz | A4 | +3 | -20",
    "00:00:01:23 | 440.00E-1Hz | A4 | +3 | -20",
    "00:00:01:23 | 440.00. Hz | A4 | +3 | -20",
    "00:00:01:23 | 0.5 Hz | A4 | +3 | -20",
    "00:00:01:23 | 0X1 Hz | A4 | +3 | -20",
    "00:00:01:23 | 0 Hz | A4 | +3 | -20",
    "00:00:01:23 | 440. Hz | A4 | +3 | -20",
    "00:00:01:23 | 440.00 Hz| A4 | +3 | -20",
    "00:00:01:23 | 440.00 Hz |A4 | +3 | -20",
    "00:00:01:23 | 440.00 Hzz | A4 | +3 | -20",
};

#if !defined(_WIN32)  // the reference is glibc's sscanf, whose reading the matcher follows; msvcrt reads hexadecimal
                      // floats otherwise
TEST(LineMatcher, AgreesWithTheLibraryOnTrickyLines) {
  for (const char* line : kTrickyLines) ExpectSameAsLibrary(line, "tricky");
}
#endif

// Cuts at every place from the empty line to the full one, so that each field, sign, exponent and
// literal is at some point broken off in the middle.
TEST(LineMatcher, AgreesWithTheLibraryOnEveryCutOfAGoodLine) {
  const std::string goodLines[] = {
      "00:00:01:23 | 440.00 Hz | A4 | +3 | -20", "\t1:2:3:4|-1.5e+3Hz|C10#|-200|-99",
      "1:2:3:4 | 0x1.8p+1 Hz | A4 | 0 | 0",      "1:2:3:4 | -infinity Hz | A4 | 0 | 0",
      "1:2:3:4 | nan Hz | LongerName | 0 | 0",
  };
  for (const std::string& line : goodLines) {
    for (std::size_t length = 0; length <= line.size(); ++length) {
      // Both forms must give the same reading: first the rest of the line still follows the cut,
      // then the text really ends there.
      ExpectSameAsLibrary(line, length, "cut at " + std::to_string(length));  // length ends it
      ExpectSameAsLibrary(line.substr(0, length), "zero at " + std::to_string(length));
    }
  }
}

TEST(LineMatcher, KeepsSevenCharactersOfALongNameAndItsWholeLength) {
  const std::string name(100, 'N');
  const std::string line = "1:2:3:4 | 440 Hz | " + name + " | 5 | -6";
  // Agreement with the library comes first; the checks below then pin the actual values, so they
  // do not rest on the helper alone.
  ExpectSameAsLibrary(line, "long name");
  LogLineFields fields;
  ASSERT_EQ(MatchLogLine(line.c_str(), line.size(), fields, kNoteLineFields), kNoteLineFields);
  EXPECT_STREQ(fields.m_chName, "NNNNNNN");
  EXPECT_EQ(fields.m_nNameLength, name.size());
  // The level comes after the name, so it is right only if the matcher passed over all 100
  // characters and not just the seven it keeps.
  EXPECT_EQ(fields.m_nLevel, -6);
}

// The limit caps the count, and what follows the last wanted field is not looked at:
// "00:00:01:23garbage" still gives 4. A line that ends sooner gives what it has, so "00:00:01"
// gives 3 under a limit of 4, and a limit of 0 gives 0.
TEST(LineMatcher, StopsAtTheFieldLimit) {
  struct Case {
    const char* line;
    int fieldLimit;
    int expected;
  };
  const Case cases[] = {
      {"00:00:01:23 | 440.00 Hz | A4 | +3 | -20", 4, 4},
      {"00:00:01:23 | 440.00 Hz | A4 | +3 | -20", 8, 8},
      {"00:00:01:23 | 440.00 Hz | A4 | +3 | -20", 5, 5},
      {"00:00:01:23 | 440.00 Hz | A4 | +3 | -20", 0, 0},
      {"00:00:01:23garbage", 4, 4},
      {"00:00:01", 4, 3},
  };
  for (const Case& c : cases) {
    LogLineFields fields;
    EXPECT_EQ(MatchLogLine(c.line, std::strlen(c.line), fields, c.fieldLimit), c.expected)
        << c.line << " limit " << c.fieldLimit;
  }
}

// Numbers beyond 32 bits saturate where the library would wrap them.
TEST(LineMatcher, SaturatesNumbersTooLargeFor32Bits) {
  struct Case {
    const char* line;
    std::uint32_t time[kTimeFields];
    std::int32_t deviation;
    std::int32_t level;
  };
  // A minus sign on an unsigned field wraps modulo 2^32, as in the library: -5 gives 4294967291
  // and -4294967273 gives 23. Saturation goes by the digits before the sign is applied, so
  // -4294967295 still wraps to 1, while -4294967296 becomes 4294967295. Leading zeros do not count
  // towards the size. The lowest signed value is spelled -2147483647 - 1 because 2147483648 does
  // not fit a 32-bit int.
  const Case cases[] = {
      {"4294967296:0:0:0 | 1 Hz | A4 | 0 | 0", {4294967295u, 0, 0, 0}, 0, 0},
      {"99999999999999999999999:0:0:0 | 1 Hz | A4 | 0 | 0", {4294967295u, 0, 0, 0}, 0, 0},
      {"4294967295:-5:-0:-4294967273 | 1 Hz | A4 | 0 | 0", {4294967295u, 4294967291u, 0, 23}, 0, 0},
      {"-4294967295:-4294967296:+4294967296:-99999999999999999999 | 1 Hz | A4 | 0 | 0",
       {1, 4294967295u, 4294967295u, 4294967295u},
       0,
       0},
      {"0:0:0:0 | 1 Hz | A4 | 2147483648 | -2147483649", {0, 0, 0, 0}, 2147483647, -2147483647 - 1},
      {"0:0:0:0 | 1 Hz | A4 | 4294967296 | -18446744073709551617", {0, 0, 0, 0}, 2147483647, -2147483647 - 1},
      {"0:0:0:0 | 1 Hz | A4 | +2147483647 | -2147483648", {0, 0, 0, 0}, 2147483647, -2147483647 - 1},
      {"0:0:0:0 | 1 Hz | A4 | 00000000000000000000002147483647 | -0000000000000000000000000001",
       {0, 0, 0, 0},
       2147483647,
       -1},
  };
  for (const Case& c : cases) {
    LogLineFields fields;
    // Here the assertion stands in the test itself, so a wrong count ends the whole table and the
    // fields below are read only when all were filled.
    ASSERT_EQ(MatchLogLine(c.line, std::strlen(c.line), fields, kNoteLineFields), kNoteLineFields) << c.line;
    EXPECT_EQ(fields.m_nHours, c.time[0]) << c.line;
    EXPECT_EQ(fields.m_nMinutes, c.time[1]) << c.line;
    EXPECT_EQ(fields.m_nSeconds, c.time[2]) << c.line;
    EXPECT_EQ(fields.m_nHundredths, c.time[3]) << c.line;
    EXPECT_EQ(fields.m_nDeviation, c.deviation) << c.line;
    EXPECT_EQ(fields.m_nLevel, c.level) << c.line;
  }
}

// Lines glued together from fragments that tend to sit on the boundaries of
// the rules; every integer has at most nine digits, so all fit 32 bits.
TEST(LineMatcher, AgreesWithTheLibraryOnGeneratedLines) {
  // Fragments listed more than once, such as ":" and "|", are drawn more often, which lets more of
  // the glued lines get past the first fields.
  const char* const fragments[] = {
      "0",  "1", "9",   "00", "12", "123456789", ":", ":",  ":",   " ",  "  ", "\t", "\n",   "|",     "|",  " | ",
      "Hz", "H", "z",   "h",  "+",  "-",         ".", "e",  "E",   "e+", "e-", "p",  "P",    "x",     "0x", "0X",
      "a",  "f", "inf", "i",  "in", "inity",     "n", "na", "nan", "(",  ")",  "A4", "C10#", "INFO>", "#",  "\x80"};
  // The fixed seed gives the same lines on each run with the same standard library, so the round
  // number in a failure label is enough to find the line again.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
  std::uniform_int_distribution<int> pieces(1, 24);
  const std::string good = "00:00:01:23 | 440.00 Hz | A4 | +3 | -20";
  // The upper bound is included: inserting at good.size() appends, and erasing there is allowed
  // and removes nothing.
  std::uniform_int_distribution<std::size_t> position(0, good.size());
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    // Even rounds glue 1 to 24 random fragments together, and odd rounds damage a good line. Most
    // glued lines fail early, so the damaged ones are what reaches the later fields.
    if (round % 2 == 0) {
      for (int n = pieces(random); n > 0; --n) line += fragments[pick(random)];
    } else {
      // A good line with a fragment put in or a stretch taken out.
      line = good;
      std::size_t at = position(random);
      if (round % 4 == 1) {
        line.insert(at, fragments[pick(random)]);
      } else {
        // Takes out 0 to 3 characters; with 0 the good line is checked as it is.
        line.erase(at, pieces(random) % 4);
      }
    }
    // 24 fragments of up to nine characters could make 216; the log reader delivers at most 127 at
    // a time.
    if (line.size() > 127) line.resize(127);
    // Runs of digits longer than nine could leave 32 bits.
    std::size_t run = 0;
    bool tooLong = false;
    for (char c : line) {
      // Fragments can join into a longer number: "123456789" followed by "0" is ten digits. Any
      // other character starts the count again, and one run that is too long rules out the whole
      // line.
      run = (c >= '0' && c <= '9') ? run + 1 : 0;
      tooLong = tooLong || run > 9;
    }
    // Beyond 32 bits the matcher saturates and the library does not, so a difference there would
    // be no error.
    if (tooLong) continue;
    ExpectSameAsLibrary(line, "generated #" + std::to_string(round));
    // The helper's assertions do not stop this loop, so it ends itself at the first line that
    // differs and spares the log thousands of similar failures.
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
}

}  // namespace
