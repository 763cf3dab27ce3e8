#include "recorder/line_parser.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "base/status.h"
#include "midi/track_writer.h"
#include "support/log_line_text.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr std::int32_t kUnset = -12345;  // an output the call did not fill keeps this

struct Parsed {
  int status;
  std::int32_t time;
  std::int32_t note;
  std::int32_t velocity;
  std::int32_t bend;
};

// Every case starts right after StartMidiRecord: the synthetic start line is
// held and the last accepted time is 0.
class LineParserTest : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    ASSERT_EQ(StartMidiRecord(), 1);
  }

  // A fresh recording with the settings as they stand now.
  static void Restart() {
    if (IsRecordingOpen(g_recorder)) CloseAndRemoveTrackFiles(g_recorder);
    ASSERT_EQ(StartMidiRecord(), 1);
  }

  static Parsed Parse(const std::string& line) {
    Parsed parsed{0, kUnset, kUnset, kUnset, kUnset};
    parsed.status = ParseLogLine(g_recorder, line.c_str(), parsed.time, parsed.note, parsed.velocity, parsed.bend);
    return parsed;
  }

  // Holds `line` (accepted at 20 cs, which judges the start line) and has it
  // judged by an accepted information line at 40 cs.
  static Parsed Judge(const std::string& line) {
    const Parsed first = Parse(line);
    EXPECT_EQ(first.status, kStatusJudged) << "the line could not be held: " << line;
    return Parse(InfoLine(40, "INFO> nothing"));
  }

  static std::string HeldLine() { return g_recorder.m_chPrevLine; }
};

// Lines 20 cs apart: each is accepted and judged one call later, under its
// own time. Velocity and bend only count for a new note.
TEST_F(LineParserTest, LinesTwentyCentisecondsApartAreJudgedOneCallLate) {
  struct Row {
    std::string line;
    std::int32_t timeOut;
    std::int32_t note;
    std::int32_t velocity;
    std::int32_t bend;  // packed: low seven bits of b in the high byte
    std::int64_t lastPitch;
    bool silence;
  };
  const Row rows[] = {
      {NoteLine(20, "A4", 3, -20), 0, kNoteNoEvent, 0, 0, 0, false},  // judges the start line
      {NoteLine(40, "A4", 27, -22), 20, 57, 80, 0x7A40, 5703, false},
      {NoteLine(60, "A4#", -4, -25), 40, kNoteNoEvent, 0, 0, 5703, false},  // 24 cents away: same note
      {InfoLine(80, kNoInputText), 60, 58, 70, 0x5C3E, 5796, false},
      {InfoLine(100, kNoInputText), 80, kNoteSilence, 0, 0, 0, true},
      {NoteLine(120, "E4", 0, -50), 100, kNoteNoEvent, 0, 0, 0, true},  // second silence while silent
      {NoteLine(140, "E3", 0, -30), 120, kNoteNoEvent, 0, 0, 0, true},  // below the threshold while silent
      {NoteLine(160, "D3#", 0, -30), 140, 40, 60, 0x0040, 4000, false},
      {InfoLine(180, kEndOfLogText), 160, kNoteSilence, 0, 0, 0, true},  // D3# is below the cut-off
      {InfoLine(200, kEndOfLogText), 180, kNoteEndOfLog, 0, 0, 0, true},
  };
  int call = 0;
  for (const Row& row : rows) {
    ++call;
    SCOPED_TRACE("call " + std::to_string(call) + ": " + row.line);
    const Parsed parsed = Parse(row.line);
    EXPECT_EQ(parsed.status, kStatusJudged);
    EXPECT_EQ(parsed.time, row.timeOut);
    EXPECT_EQ(parsed.note, row.note);
    if (row.note >= 1 && row.note <= 127) {
      EXPECT_EQ(parsed.velocity, row.velocity);
      EXPECT_EQ(parsed.bend, row.bend);
    }
    EXPECT_EQ(g_recorder.m_nLastPitch, row.lastPitch);
    EXPECT_EQ(g_recorder.m_bSilence != 0, row.silence);
    EXPECT_EQ(g_recorder.m_nLastTime, 20 * call);
    EXPECT_EQ(g_recorder.m_nLine, call);
    EXPECT_EQ(HeldLine(), row.line);
  }
}

// Lines 5 cs apart: the line that closes a window has the last line held in
// it judged, stamped with the time of the line that opened the window.
TEST_F(LineParserTest, LinesFiveCentisecondsApartOnlyTheLastOfAWindowIsJudged) {
  struct Row {
    int status;
    std::int32_t judgedNote;  // each line names its own note, so the judged line shows itself
    std::int32_t timeOut;
    std::int32_t lastTime;
  };
  const Row rows[] = {
      {kStatusHeld, 0, 0, 0},  {kStatusHeld, 0, 0, 0},  {kStatusJudged, 50, 0, 15},
      {kStatusHeld, 0, 0, 15}, {kStatusHeld, 0, 0, 15}, {kStatusJudged, 65, 15, 30},
  };
  const char* const names[] = {"A3", "D4", "G4", "C5", "F5", "A5#"};  // notes 45, 50, 55, 60, 65, 70
  for (int call = 1; call <= 6; ++call) {
    const Row& row = rows[call - 1];
    const std::string line = NoteLine(5 * call, names[call - 1], 0, -20);
    SCOPED_TRACE("call " + std::to_string(call) + ": " + line);
    const Parsed parsed = Parse(line);
    EXPECT_EQ(parsed.status, row.status);
    if (row.status == kStatusJudged) {
      EXPECT_EQ(parsed.note, row.judgedNote);
      EXPECT_EQ(parsed.time, row.timeOut);
    }
    EXPECT_EQ(g_recorder.m_nLastTime, row.lastTime);
    EXPECT_EQ(HeldLine(), line);
  }
}

// The window is the grid step in centiseconds, formed exactly from the
// single-precision tick length: just over 8 cs at tempo 375, just under 10 at 150.
TEST_F(LineParserTest, TimeWindowBoundaries) {
  struct Row {
    int tempo;
    int quantum;
    int heldGap;      // cs after the last accepted line: only held
    int acceptedGap;  // accepted
  };
  const Row rows[] = {{100, 48, 14, 15}, {375, 96, 8, 9}, {150, 48, 9, 10}};
  for (const Row& row : rows) {
    SCOPED_TRACE("tempo " + std::to_string(row.tempo));
    m_nTempo = row.tempo;
    Restart();
    EXPECT_EQ(g_recorder.m_nQuantum, row.quantum);
    EXPECT_EQ(Parse(NoteLine(row.heldGap, "A4", 0, -20)).status, kStatusHeld);
    EXPECT_EQ(g_recorder.m_nLastTime, 0);
    const Parsed accepted = Parse(NoteLine(row.acceptedGap, "A4", 0, -20));
    EXPECT_EQ(accepted.status, kStatusJudged);
    EXPECT_EQ(accepted.time, 0);
    EXPECT_EQ(g_recorder.m_nLastTime, row.acceptedGap);
    // The same boundary measured from a later accepted line.
    const int base = row.acceptedGap;
    EXPECT_EQ(Parse(NoteLine(base + row.heldGap, "A4", 0, -20)).status, kStatusHeld);
    EXPECT_EQ(Parse(NoteLine(base + row.acceptedGap, "A4", 0, -20)).status, kStatusJudged);
    EXPECT_EQ(g_recorder.m_nLastTime, base + row.acceptedGap);
  }
}

// No time of day lies a window beyond 23:59:59:90, and a time before the
// last accepted one is only held.
TEST_F(LineParserTest, AfterTheLastWindowOfTheDayEveryLineIsHeld) {
  const int lateCs = 8639990;  // 23:59:59:90
  ASSERT_EQ(Stamp(lateCs), "23:59:59:90");
  ASSERT_EQ(Parse(InfoLine(lateCs, kNoInputText)).status, kStatusJudged);
  EXPECT_EQ(g_recorder.m_nLastTime, lateCs);
  for (const int cs : {5, 0, 8639999, 8639990, 100000}) {
    SCOPED_TRACE(Stamp(cs));
    const std::string line = NoteLine(cs, "A4", 0, -20);
    EXPECT_EQ(Parse(line).status, kStatusHeld);
    EXPECT_EQ(g_recorder.m_nLastTime, lateCs);
    EXPECT_EQ(HeldLine(), line);
  }
}

// A time stamp missing or out of range: status 1; only the line counter moves.
TEST_F(LineParserTest, InvalidTimesChangeNothingButTheLineCount) {
  const std::string accepted = InfoLine(100, kNoInputText);
  ASSERT_EQ(Parse(accepted).status, kStatusJudged);
  const char* const lines[] = {
      "24:00:00:00 |  INFO> no input signal",
      "00:60:00:00 |  INFO> no input signal",
      "00:00:60:00 |  INFO> no input signal",
      "00:00:00:100 |  INFO> no input signal",
      "00:-1:00:00 |  INFO> no input signal",  // a minus sign makes a huge unsigned value
      "-1:00:00:00 |  INFO> no input signal",
      "00:00:00:-5 | 440.00 Hz | A4 | +3 | -20",
      "99999999999:00:00:00 |  INFO> no input signal",  // saturates, still out of range
      "00:00:00:4294967296 |  INFO> no input signal",
      "00:00:20 |  INFO> no input signal",  // three time fields
      "00:00:20",
      "00 :00:00:20 |  INFO> no input signal",  // a colon must follow its number directly
      "0x10:00:00:00 |  INFO> no input signal",
      "",
      "   ",
      "INFO> no input signal",
      "|  INFO> end of logfile",
  };
  int line = g_recorder.m_nLine;
  for (const char* text : lines) {
    SCOPED_TRACE(std::string("line \"") + text + "\"");
    Parsed parsed{0, kUnset, kUnset, kUnset, kUnset};
    const int status = ParseLogLine(g_recorder, text, parsed.time, parsed.note, parsed.velocity, parsed.bend);
    EXPECT_EQ(status, kStatusInvalidTime);
    EXPECT_EQ(g_recorder.m_nLine, ++line);
    EXPECT_EQ(g_recorder.m_nLastTime, 100);
    EXPECT_EQ(HeldLine(), accepted);
  }
}

TEST_F(LineParserTest, EdgeTimesThatAreValid) {
  struct Row {
    const char* line;
    std::int32_t time;
  };
  const Row rows[] = {
      {"23:59:59:99 |  INFO> x", 8639999}, {"  00:00:01:00 |  INFO> x", 100},  // white space before the first field
      {"00: 00:01:10 |  INFO> x", 110},                                        // and before any other number
      {"-0:00:01:20 |  INFO> x", 120},                                         // "-0" reads as 0
      {"+0:00:01:40 |  INFO> x", 140},     {"00:00:01:0060 |  INFO> x", 160},  // leading zeros
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Restart();
    EXPECT_EQ(Parse(row.line).status, kStatusJudged);
    EXPECT_EQ(g_recorder.m_nLastTime, row.time);
  }
}

// Velocity 2 * level + 120, never below 1 (a note-on with velocity 0 is a
// note-off to every reader); a level above 0 dB is refused.
TEST_F(LineParserTest, LevelThresholdAndVelocity) {
  struct Row {
    int threshold;
    const char* level;
    int status;
    std::int32_t note;
    std::int32_t velocity;
  };
  const Row rows[] = {
      {-40, "0", kStatusJudged, 57, 120},
      {-40, "-0", kStatusJudged, 57, 120},
      {-40, "-40", kStatusJudged, 57, 40},  // the threshold itself passes
      {-40, "-41", kStatusJudged, kNoteSilence, 0},
      {-40, "+1", kStatusInvalidDb, 0, 0},
      {-40, "1", kStatusInvalidDb, 0, 0},
      {-80, "-59", kStatusJudged, 57, 2},
      {-80, "-60", kStatusJudged, 57, 1},
      {-80, "-61", kStatusJudged, 57, 1},
      {-80, "-70", kStatusJudged, 57, 1},
      {0, "0", kStatusJudged, 57, 120},
      {0, "-1", kStatusJudged, kNoteSilence, 0},
      {-40, "99999999999", kStatusInvalidDb, 0, 0},  // saturates at 2147483647
      {-40, "-99999999999", kStatusJudged, kNoteSilence, 0},
      {INT_MIN, "-99999999999", kStatusJudged, 57, 1},  // -2147483648 passes; no overflow
      {INT_MIN, "-2147483648", kStatusJudged, 57, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("threshold ") + std::to_string(row.threshold) + ", level " + row.level);
    m_ndB = row.threshold;
    Restart();
    const Parsed parsed = Judge(Stamp(20) + " | 440.00 Hz | A4 | +3 | " + row.level);
    EXPECT_EQ(parsed.status, row.status);
    if (row.status != kStatusJudged) continue;
    EXPECT_EQ(parsed.note, row.note);
    if (row.note == 57) {
      EXPECT_EQ(parsed.velocity, row.velocity);
    }
  }
}

// The threshold is read at every line, not at the start.
TEST_F(LineParserTest, ThresholdWrittenBetweenLinesAppliesToTheNextJudgement) {
  ASSERT_EQ(Parse(NoteLine(20, "A4", 0, -50)).status, kStatusJudged);
  m_ndB = -60;
  const Parsed parsed = Parse(InfoLine(40, "INFO> x"));
  EXPECT_EQ(parsed.note, 57);
  EXPECT_EQ(parsed.velocity, 20);
}

// A change of at least the tolerance starts a new note, also within one
// semitone; a changed name within the tolerance does not.
TEST_F(LineParserTest, PitchTolerance) {
  struct Row {
    const char* firstName;
    int firstCents;
    const char* secondName;
    int secondCents;
    int tolerance;
    std::int32_t secondNote;  // the judgement of the second line
    std::int64_t lastPitch;   // after it
  };
  const Row rows[] = {
      {"A4", 3, "A4", 27, 25, kNoteNoEvent, 5703},  // 24 cents
      {"A4", 3, "A4", 28, 25, 57, 5728},            // 25 cents: the same number again
      {"A4", 3, "A4", -21, 25, kNoteNoEvent, 5703},
      {"A4", 3, "A4", -22, 25, 57, 5678},
      {"A4", 45, "A4#", -45, 25, kNoteNoEvent, 5745},  // the name changed, 10 cents
      {"A4", 3, "A4", 3, 0, 57, 5703},                 // tolerance 0: every note line is new
      {"A4", 3, "A4", 3, -5, 57, 5703},
      {"A4", 3, "A4", 3, 1, kNoteNoEvent, 5703},
      {"A4", 3, "A4", 4, 1, 57, 5704},
      {"A4", 0, "A5", 0, 1200, 69, 6900},  // exactly an octave
      {"A4", 0, "A5", -1, 1200, kNoteNoEvent, 5700},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.firstName) + " " + std::to_string(row.firstCents) + " then " + row.secondName + " " +
                 std::to_string(row.secondCents) + ", tolerance " + std::to_string(row.tolerance));
    m_nDeltaCents = row.tolerance;
    Restart();
    ASSERT_EQ(Parse(NoteLine(20, row.firstName, row.firstCents, -20)).status, kStatusJudged);
    ASSERT_EQ(Parse(NoteLine(40, row.secondName, row.secondCents, -20)).note, 57);
    const Parsed parsed = Parse(InfoLine(60, "INFO> x"));
    EXPECT_EQ(parsed.status, kStatusJudged);
    EXPECT_EQ(parsed.note, row.secondNote);
    EXPECT_EQ(g_recorder.m_nLastPitch, row.lastPitch);
  }
}

// With the cut-off at "C0" and the detector silent, a new note at index 0
// has the code 0, which the recorder takes as silence; the detector is
// sounding again all the same.
TEST_F(LineParserTest, LowestNoteCZero) {
  std::memcpy(m_chLow, "C0", 3);
  Restart();
  ASSERT_EQ(g_recorder.m_nLowIndex, 0);
  ASSERT_EQ(Parse(InfoLine(20, kNoInputText)).note, kNoteNoEvent);   // judges the start line
  EXPECT_EQ(Parse(NoteLine(40, "C0", 10, -20)).note, kNoteSilence);  // judges the silence
  EXPECT_TRUE(g_recorder.m_bSilence != 0);

  Parsed parsed = Parse(NoteLine(60, "C0", 30, -20));  // judges C0 +10: 10 cents from 0
  EXPECT_EQ(parsed.note, kNoteNoEvent);
  EXPECT_TRUE(g_recorder.m_bSilence != 0);
  EXPECT_EQ(g_recorder.m_nLastPitch, 0);

  parsed = Parse(InfoLine(80, "INFO> x"));  // judges C0 +30
  EXPECT_EQ(parsed.status, kStatusJudged);
  EXPECT_EQ(parsed.note, 0);
  EXPECT_EQ(parsed.velocity, 80);
  EXPECT_EQ(g_recorder.m_nLastPitch, 30);
  EXPECT_FALSE(g_recorder.m_bSilence != 0);
}

// b = cents * 40.959999 + 8192, truncated, held within 0 to 16383, packed
// with its low seven bits in the high byte.
TEST_F(LineParserTest, BendValues) {
  struct Row {
    std::int32_t cents;
    std::int32_t packed;  // (ll << 8) | mm, ll mm being the two bytes written
  };
  const Row rows[] = {
      {0, 0x0040},     // 8192
      {1, 0x2840},     // 8232
      {-1, 0x573F},    // 8151
      {25, 0x7F47},    // 9215, not 9216: the factor lies below 40.96
      {-25, 0x0038},   // 7168
      {50, 0x7F4F},    // 10239
      {-50, 0x0030},   // 6144
      {200, 0x7F7F},   // 16383
      {-200, 0x0000},  // 0
      {201, 0x7F7F},   // held at 16383 rather than wrapped to 40
      {-201, 0x0000},  // held at 0 rather than wrapped to 16344
      {1000, 0x7F7F}, {-1000, 0x0000}, {INT_MAX, 0x7F7F}, {INT_MIN, 0x0000},
  };
  m_nDeltaCents = 0;  // every judged note line starts a note
  Restart();
  int time = 20;
  ASSERT_EQ(Parse(NoteLine(time, "A4", rows[0].cents, -20)).status, kStatusJudged);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::to_string(rows[i].cents) + " cents");
    time += 20;
    const std::int32_t next = i + 1 < std::size(rows) ? rows[i + 1].cents : 0;
    const Parsed parsed = Parse(NoteLine(time, "A4", next, -20));
    ASSERT_EQ(parsed.status, kStatusJudged);
    EXPECT_EQ(parsed.note, 57);
    EXPECT_EQ(parsed.bend, rows[i].packed);
    EXPECT_EQ(parsed.bend & 0x8080, 0) << "a data byte above 7F";
  }
}

// Deviations at the ends of the 32-bit range go through the pitch arithmetic
// without overflow (the sanitizer build would stop on one).
TEST_F(LineParserTest, HugeDeviationsDoNotOverflowThePitch) {
  ASSERT_EQ(Parse(Stamp(20) + " | 440.00 Hz | A4 | 2147483647 | -20").status, kStatusJudged);
  ASSERT_EQ(Parse(Stamp(40) + " | 440.00 Hz | A4 | -2147483648 | -20").status, kStatusJudged);
  EXPECT_EQ(g_recorder.m_nLastPitch, 5700 + std::int64_t{2147483647});
  Parsed parsed = Parse(Stamp(60) + " | 440.00 Hz | A4 | 99999999999 | -20");
  EXPECT_EQ(parsed.note, 57);  // 4294967295 cents away
  EXPECT_EQ(g_recorder.m_nLastPitch, 5700 - std::int64_t{2147483648});
  parsed = Parse(InfoLine(80, "INFO> x"));
  EXPECT_EQ(parsed.note, 57);  // saturated at 2147483647: far from the last pitch again
  EXPECT_EQ(parsed.bend, 0x7F7F);
  EXPECT_EQ(g_recorder.m_nLastPitch, 5700 + std::int64_t{2147483647});
}

// Information lines, judged as the held line: only a bar, blanks and
// "INFO>" make a valid one; two texts have a meaning.
TEST_F(LineParserTest, InformationLines) {
  struct Row {
    const char* held;  // stamped 00:00:00:20
    int status;
    std::int32_t note;
  };
  const Row rows[] = {
      {"00:00:00:20", kStatusMissingSeparator, 0},
      {"00:00:00:20 INFO> no input signal", kStatusMissingSeparator, 0},
      {"00:00:00:20 |", kStatusInvalidData, 0},
      {"00:00:00:20 |     ", kStatusInvalidData, 0},
      {"00:00:00:20 |  info> no input signal", kStatusInvalidData, 0},
      {"00:00:00:20 |\tINFO> no input signal", kStatusInvalidData, 0},  // a tab ends the blanks
      {"00:00:00:20 |  | INFO> no input signal", kStatusInvalidData, 0},
      {"00:00:00:20 |  INFO > no input signal", kStatusInvalidData, 0},
      {"00:00:00:20 | 440.00 Hz | A4 | +3", kStatusInvalidData, 0},  // a note line without its level
      {"00:00:00:20 |  INFO> no input signal, and more", kStatusJudged, kNoteSilence},
      {"00:00:00:20 |INFO> no input signal", kStatusJudged, kNoteSilence},
      {"00:00:00:20|  INFO> no input signal", kStatusJudged, kNoteSilence},
      {"00:00:00:20 |  INFO> no input", kStatusJudged, kNoteNoEvent},
      {"00:00:00:20 |  INFO>", kStatusJudged, kNoteNoEvent},
      {"00:00:00:20 |  INFO> start of logfile", kStatusJudged, kNoteNoEvent},
      {"00:00:00:20 |  INFO> end of logfile", kStatusJudged, kNoteEndOfLog},
      {"00:00:00:20 |  INFO> end of logfile>>>", kStatusJudged, kNoteEndOfLog},
      {"00:00:00:20 |  INFO> END OF LOGFILE", kStatusJudged, kNoteNoEvent},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("held \"") + row.held + "\"");
    Restart();
    const int lineBefore = g_recorder.m_nLine;
    const Parsed parsed = Judge(row.held);
    EXPECT_EQ(parsed.status, row.status);
    if (row.status == kStatusJudged) {
      EXPECT_EQ(parsed.note, row.note);
      EXPECT_EQ(parsed.time, 20);
    }
    // The acceptance stands whatever the judgement gave.
    EXPECT_EQ(g_recorder.m_nLastTime, 40);
    EXPECT_EQ(g_recorder.m_nLine, lineBefore + 2);
  }
}

TEST_F(LineParserTest, NoteNames) {
  struct Row {
    const char* name;
    int status;
    std::int32_t note;
  };
  const std::string longName(60, 'A');
  const Row rows[] = {
      {"A4", kStatusJudged, 57},
      {"E3", kStatusJudged, 40},
      {"G10", kStatusJudged, 127},
      {"C10#", kStatusJudged, 121},
      {"G10#", kStatusInvalidNote, 0},  // in the table, behind the searchable entries
      {"B10", kStatusInvalidNote, 0},
      {"a4", kStatusInvalidNote, 0},
      {"e3", kStatusInvalidNote, 0},
      {"A#4", kStatusInvalidNote, 0},
      {"A4#x", kStatusInvalidNote, 0},
      {"A4444444", kStatusInvalidNote, 0},  // eight characters: longer than the field keeps
      {"A4#####", kStatusInvalidNote, 0},   // seven
      {longName.c_str(), kStatusInvalidNote, 0},
      {"X9", kStatusInvalidNote, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("name ") + row.name);
    Restart();
    const Parsed parsed = Judge(NoteLine(20, row.name, 0, -20));
    EXPECT_EQ(parsed.status, row.status);
    if (row.status == kStatusJudged) {
      EXPECT_EQ(parsed.note, row.note);
    }
  }
}

// A note line is checked for its name, then a level above 0, then the
// threshold and the cut-off.
TEST_F(LineParserTest, StatusOrder) {
  struct Row {
    const char* name;
    int db;
    int status;
    std::int32_t note;
  };
  const Row rows[] = {
      {"X9", 5, kStatusInvalidNote, 0},                                                     // 5 before 3
      {"X9", -90, kStatusInvalidNote, 0},                                                   // 5 before the threshold
      {"C2", 1, kStatusInvalidDb, 0},                                                       // 3 before the cut-off
      {"C2", -50, kStatusJudged, kNoteSilence}, {"D3#", -20, kStatusJudged, kNoteSilence},  // just below the cut-off E3
      {"E3", -20, kStatusJudged, 40},                                                       // the cut-off itself passes
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(row.db) + " dB");
    Restart();
    const Parsed parsed = Judge(NoteLine(20, row.name, 0, row.db));
    EXPECT_EQ(parsed.status, row.status);
    if (row.status == kStatusJudged) {
      EXPECT_EQ(parsed.note, row.note);
    }
  }
}

// A line that is overtaken inside its window is never judged, so a bad one
// causes no failure.
TEST_F(LineParserTest, AnOvertakenLineIsNeverJudged) {
  EXPECT_EQ(Parse(NoteLine(20, "X9", 0, 5)).status, kStatusJudged);
  EXPECT_EQ(Parse(NoteLine(25, "A4", 0, -20)).status, kStatusHeld);
  const Parsed parsed = Parse(InfoLine(40, "INFO> x"));
  EXPECT_EQ(parsed.status, kStatusJudged);
  EXPECT_EQ(parsed.note, 57);
  EXPECT_EQ(parsed.time, 20);
}

// The held line keeps at most 127 characters; a longer line is judged as
// its first 127.
TEST_F(LineParserTest, LongLinesAreCutTo127Characters) {
  const std::string line = NoteLine(20, "A4", 3, -20) + std::string(200, ' ') + "trailing";
  EXPECT_EQ(Parse(line).status, kStatusJudged);
  EXPECT_EQ(HeldLine(), line.substr(0, 127));
  // The level lies behind character 127: the cut line has seven fields.
  const std::string padded = Stamp(40) + " | 440.00 Hz | A4 | +3 |" + std::string(120, ' ') + "-20";
  EXPECT_EQ(Parse(padded).note, 57);
  EXPECT_EQ(HeldLine(), padded.substr(0, 127));
  EXPECT_EQ(Parse(InfoLine(60, "INFO> x")).status, kStatusInvalidData);
}

}  // namespace

// The line count runs over the library's whole life, across recordings; at
// its limit it stops instead of overflowing.
TEST_F(LineParserTest, LineCountStopsAtItsLimit) {
  g_recorder.m_nLine = std::numeric_limits<std::int32_t>::max() - 1;
  EXPECT_EQ(Parse(InfoLine(5, "INFO> nothing")).status, kStatusHeld);
  EXPECT_EQ(g_recorder.m_nLine, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(Parse(InfoLine(6, "INFO> nothing")).status, kStatusHeld);
  EXPECT_EQ(g_recorder.m_nLine, std::numeric_limits<std::int32_t>::max());
}
