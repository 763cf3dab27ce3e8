// The piano roll reads a log as a recording judges it: over the same
// generated lines (odd forms included: saturated and negative fields, "1e",
// NaN, hexadecimal frequencies, long and cut names, stray blanks and zero
// bytes) the picture's reading and the library's line parser agree on every
// line's kind, time, note, cents and level.
#include "tools/zelqmidi/picture/pitch_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "base/status.h"
#include "recorder/line_parser.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr std::int32_t kUnset = -12345;                    // an output the parser did not fill keeps this
constexpr std::int32_t kLongAgo = -1000000000;             // a last time that lets every line through the window
constexpr std::int64_t kFarPitch = std::int64_t{1} << 40;  // so that every note line starts a new note

const std::string kPlainNote = "00:00:01:00 | 220.00 Hz | A4 | +3 | -20";

// Field texts to combine, the plain ones first.
// clang-format off
const std::vector<std::string> kTimeStamps = {
    "00:00:01:00", "23:59:59:99", "00:00:00:00", "24:00:00:00", "00:60:00:00", "00:00:00:100",
    "-0:00:00:00", "-5:00:00:00", "-4294967273:00:00:00", "4294967296:00:00:00",
    "99999999999999999999:00:00:00", "+1:+2:+3:+4", " 1: 2: 3: 4", "1:2:3", "1:2:3:", "aa:00:00:00",
    "00 :00:00:00", "00:00:00:5x", ""};
const std::vector<std::string> kFrequencies = {
    "220.00", "1e", "1e5", "1e40", "nan", "NaN", "-nan", "inf", "-Infinity", "0x1p3", "0x", ".5", "5.",
    ".", "-", "+2", "1e-50", "", "Hz"};
const std::vector<std::string> kHertz = {" Hz", "Hz", "  Hz", " hz", " H", ""};
const std::vector<std::string> kNames = {
    "A4", "E3", "C0", "G10", "C10#", "G10#", "B10", "A#4", "a4", "A4#", "A4A4", "E3#x", "C10#C10#C10#",
    "ABCDEFG", "ABCDEFGH", "", "-"};
const std::vector<std::string> kCents = {"+3", "0", "-50", "+49", "-0", "2147483647", "2147483648",
                                         "-2147483649", "99999999999999999999", "+", "x", ""};
const std::vector<std::string> kLevels = {"-20", "0", "+1", "1", "-60", "-61", "-2147483648",
                                          "-99999999999999999999", "99999999999999999999", "-", "dB", ""};
const std::vector<std::string> kSeparators = {" | ", "|", "  |  ", " |", "| ", "\t|\t", " / ", " || "};
const std::vector<std::string> kInformation = {
    " |  INFO> no input signal", " |  INFO> start of logfile", " |  INFO> end of logfile",
    " |  INFO> anything else", " | INFO> no input signal", "|INFO>", " |  info> no input signal",
    " |  NOTE> x", " no bar here", " |", ""};
// clang-format on

struct Judgement {
  LogLineKind kind = LogLineKind::kInvalid;
  std::int32_t timeCs = 0;
  int note = 0;
  std::int64_t cents = 0;
  std::int32_t velocity = 0;
};

// The velocity the parser gives a note line of this level.
std::int32_t VelocityOf(std::int32_t levelDb) {
  const std::int32_t level = levelDb < -60 ? -60 : levelDb;
  const std::int32_t velocity = 2 * level + 120;
  return velocity < 1 ? 1 : velocity;
}

class PitchLogAgreementTest : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    m_ndB = INT32_MIN;  // every level counts as a tone
    ASSERT_EQ(StartMidiRecord(), 1);
    g_recorder.m_nLowIndex = 0;  // every note counts
  }

  // The library's judgement of one line: held (its time stamp checked), then
  // judged when a later line is accepted, with the state set so that a note
  // line always starts a new note and a no-signal line always gives silence.
  static Judgement Judge(const std::string& line) {
    Judgement judgement;
    std::int32_t time = kUnset, note = kUnset, velocity = kUnset, bend = kUnset;
    g_recorder.m_nLastTime = kLongAgo;
    if (IsFailure(ParseLogLine(g_recorder, line.c_str(), time, note, velocity, bend))) return judgement;
    judgement.timeCs = g_recorder.m_nLastTime;  // the time the line was accepted under
    g_recorder.m_nLastTime = kLongAgo;
    g_recorder.m_nLastPitch = kFarPitch;
    g_recorder.m_bSilence = 0;
    time = note = velocity = bend = kUnset;
    const int status = ParseLogLine(g_recorder, "00:00:00:00 |  INFO> judge the line before", time, note, velocity,
                                    bend);
    if (IsFailure(status)) return judgement;
    if (note == kNoteNoEvent || note == kNoteEndOfLog) {
      judgement.kind = LogLineKind::kInfo;
    } else if (note == kNoteSilence && velocity == kUnset) {
      judgement.kind = LogLineKind::kNoSignal;
    } else {
      judgement.kind = LogLineKind::kNote;
      judgement.note = note;
      judgement.cents = g_recorder.m_nLastPitch - static_cast<std::int64_t>(note) * 100;
      judgement.velocity = velocity;
    }
    return judgement;
  }

  static void ExpectAgreement(const LogLine& picture, const std::string& line) {
    const Judgement library = Judge(line);
    ASSERT_EQ(static_cast<int>(picture.kind), static_cast<int>(library.kind)) << '"' << line << '"';
    if (picture.kind == LogLineKind::kInvalid) return;
    EXPECT_EQ(picture.timeCs, library.timeCs) << '"' << line << '"';
    if (picture.kind != LogLineKind::kNote) return;
    EXPECT_EQ(picture.note, library.note) << '"' << line << '"';
    EXPECT_EQ(picture.cents, library.cents) << '"' << line << '"';
    EXPECT_EQ(VelocityOf(picture.levelDb), library.velocity) << '"' << line << '"';
  }
};

// Every odd form of each field on its own, in an otherwise plain note line,
// and then random combinations of all of them.
std::vector<std::string> GeneratedLines() {
  const auto noteLine = [](const std::string& stamp, const std::string& separator, const std::string& frequency,
                           const std::string& hertz, const std::string& name, const std::string& cents,
                           const std::string& level) {
    return stamp + separator + frequency + hertz + separator + name + separator + cents + separator + level;
  };
  std::vector<std::string> lines;
  for (const std::string& stamp : kTimeStamps) {
    lines.push_back(noteLine(stamp, " | ", "220.00", " Hz", "A4", "+3", "-20"));
    for (const std::string& information : kInformation) lines.push_back(stamp + information);
  }
  for (const std::string& frequency : kFrequencies) {
    lines.push_back(noteLine("00:00:01:00", " | ", frequency, " Hz", "A4", "+3", "-20"));
  }
  for (const std::string& hertz : kHertz)
    lines.push_back(noteLine("00:00:01:00", " | ", "220.00", hertz, "A4", "+3", "-20"));
  for (const std::string& name : kNames)
    lines.push_back(noteLine("00:00:01:00", " | ", "220.00", " Hz", name, "+3", "-20"));
  for (const std::string& cents : kCents)
    lines.push_back(noteLine("00:00:01:00", " | ", "220.00", " Hz", "A4", cents, "-20"));
  for (const std::string& level : kLevels)
    lines.push_back(noteLine("00:00:01:00", " | ", "220.00", " Hz", "A4", "+3", level));
  for (const std::string& separator : kSeparators) {
    lines.push_back(noteLine("00:00:01:00", separator, "220.00", " Hz", "A4", "+3", "-20"));
  }
  std::mt19937 random(13);
  const auto pick = [&random](const std::vector<std::string>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
  };
  for (int i = 0; i < 4000; ++i) {
    lines.push_back(noteLine(pick(kTimeStamps), pick(kSeparators), pick(kFrequencies), pick(kHertz), pick(kNames),
                             pick(kCents), pick(kLevels)));
  }
  return lines;
}

TEST_F(PitchLogAgreementTest, EachLineIsWhatTheParserJudges) {
  for (const std::string& line : GeneratedLines()) ExpectAgreement(ClassifyLogLine(line), line);
}

TEST_F(PitchLogAgreementTest, LinesLongerThanAReadAndLinesWithAZeroAreCutAlike) {
  const std::string plain = "00:00:01:00 | 220.00 Hz | A4 | +3 | -20";
  const std::string lines[] = {
      plain + std::string(200, ' ') + "tail",
      "00:00:01:00 |" + std::string(120, ' ') + "220.00 Hz | A4 | +3 | -20",  // the level lies beyond 127
      plain.substr(0, 30) + std::string(1, '\0') + plain.substr(30),
      std::string(1, '\0') + plain,
      "00:00:01:00 |  INFO> no input signal" + std::string(100, '!'),
  };
  for (const std::string& line : lines) {
    // The parser, like a recording, reads at most 127 characters up to a zero.
    ExpectAgreement(ClassifyLogLine(line), line.substr(0, std::min<std::size_t>(line.find('\0'), 127)));
  }
}

TEST_F(PitchLogAgreementTest, TheReadLogHoldsEachLineAsTheParserJudgesIt) {
  std::vector<std::string> lines;
  for (const std::string& line : GeneratedLines()) {
    // One line of the file each: no line ends or zeros inside, no end of the log before the last line.
    if (line.size() < 127 && line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos &&
        line.find("end of logfile") == std::string::npos) {
      lines.push_back(line);
    }
  }
  {
    std::ofstream log("generated.log", std::ios::binary);
    for (int header = 0; header < 6; ++header) log << "header line " << header << "\r\n";
    log << "00:00:00:00 |  INFO> start of logfile\r\n";
    // A plain note line after each, so that no two breaks of the curve meet
    // (the second would only be counted).
    for (const std::string& line : lines) log << line << "\r\n" << kPlainNote << "\r\n";
    log << "23:59:59:99 |  INFO> end of logfile\r\n";
  }
  PitchLog read;
  std::string error;
  ASSERT_TRUE(ReadPitchLog("generated.log", read, error)) << error;
  ASSERT_EQ(read.lines.size(), 2 * lines.size() + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ExpectAgreement(read.lines[2 * i], lines[i]);
    ExpectAgreement(read.lines[2 * i + 1], kPlainNote);
  }
  EXPECT_EQ(static_cast<int>(read.lines.back().kind), static_cast<int>(LogLineKind::kInfo));
}

}  // namespace
