// The parts of the piano roll on their own: the log line classifier and the
// log reader, the MIDI reader, and the XML safety of the SVG writer.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "log/note_names.h"
#include "tools/zelqmidi/picture/midi_reader.h"
#include "tools/zelqmidi/picture/pitch_log.h"
#include "tools/zelqmidi/picture/svg_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The note number is twelve times the octave plus the place in the octave, and a sharp goes behind
// the octave digits: 58 = 4 * 12 + 10 gives "A4#". Both directions are tested on the same rows, so
// the table and its reverse search cannot drift apart here.
TEST(NoteNames, FollowTheOctaveThenSharpRule) {
  struct Row {
    int note;
    const char* name;
  } rows[] = {{0, "C0"},   {1, "C0#"},  {2, "D0"},    {40, "E3"},    {57, "A4"},
              {58, "A4#"}, {119, "B9"}, {120, "C10"}, {121, "C10#"}, {127, "G10"}};
  for (const Row& row : rows) {
    EXPECT_STREQ(NoteName(row.note), row.name) << "note " << row.note;
    EXPECT_EQ(FindNoteIndex(row.name, std::strlen(row.name)), row.note) << row.name;
  }
  // Near misses must give -1 instead of a close match: "G10#" would be note 128, "a4" has the
  // wrong case, "A#4" has its sharp before the octave, and "E3 " carries a blank that the length
  // passed in makes part of the name.
  for (const char* stranger : {"G10#", "a4", "A#4", "E3 ", "", "H2"}) {
    EXPECT_EQ(FindNoteIndex(stranger, std::strlen(stranger)), -1) << '"' << stranger << '"';
  }
}

// The time is in centiseconds from the hours:minutes:seconds:centiseconds stamp: 00:01:02:03 is 62
// * 100 + 3 = 6203, and the last stamp of a day gives 8639999. The rows also pin how loose the
// number fields are ("1e2", "+7") and how strict the blank before "INFO>" is, where a tab is
// refused.
TEST(ClassifyLogLine, ReadsEachKindOfLine) {
  struct Row {
    const char* line;
    LogLineKind kind;
    int timeCs;
    int note;
    int cents;
    int level;
  } rows[] = {
      {"00:00:00:20 | 220.00 Hz | A4 | 3 | -20", LogLineKind::kNote, 20, 57, 3, -20},
      {"00:01:02:03|220Hz|A4# |-45|0", LogLineKind::kNote, 6203, 58, -45, 0},
      // A name written against its bar takes the rest of the line into it.
      {"00:01:02:03|220Hz|A4#|-45|0", LogLineKind::kInvalid, 6203, 0, 0, 0},
      {"23:59:59:99 | 1e2 Hz | G10 | +7 | -80", LogLineKind::kNote, 8639999, 127, 7, -80},
      {"00:00:01:00 |  INFO> no input signal", LogLineKind::kNoSignal, 100, 0, 0, 0},
      {"00:00:01:00 |  INFO> no input signal and more", LogLineKind::kNoSignal, 100, 0, 0, 0},
      {"00:00:02:00 |  INFO> end of logfile", LogLineKind::kInfo, 200, 0, 0, 0},
      {"00:00:02:00 |INFO>", LogLineKind::kInfo, 200, 0, 0, 0},
      // Lines a conversion refuses.
      {"00:00:00:20 | 220.00 Hz | A4 | 3 | 1", LogLineKind::kInvalid, 20, 0, 0, 0},      // above 0 dB
      {"00:00:00:20 | 220.00 Hz | a4 | 3 | -20", LogLineKind::kInvalid, 20, 0, 0, 0},    // no such note
      {"00:00:00:20 | 220.00 Hz | G10# | 3 | -20", LogLineKind::kInvalid, 20, 0, 0, 0},  // past the table
      {"00:00:00:20 | 220.00 Hz | A4 | 3", LogLineKind::kInvalid, 20, 0, 0, 0},          // no level
      {"00:00:00:20 |  info> no input signal", LogLineKind::kInvalid, 20, 0, 0, 0},
      {"00:00:00:20 |\tINFO> no input signal", LogLineKind::kInvalid, 20, 0, 0, 0},
      {"00:00:00:20 no bar", LogLineKind::kInvalid, 20, 0, 0, 0},
      {"24:00:00:00 |  INFO> no input signal", LogLineKind::kInvalid, 0, 0, 0, 0},
      {"00:00:00:100 |  INFO> no input signal", LogLineKind::kInvalid, 0, 0, 0, 0},
      {"-0:00:00:05 |  INFO> no input signal", LogLineKind::kNoSignal, 5, 0, 0, 0},
      {"-1:00:00:05 |  INFO> no input signal", LogLineKind::kInvalid, 0, 0, 0, 0},
      {"99999999999:00:00:05 |  INFO> no input signal", LogLineKind::kInvalid, 0, 0, 0, 0},
      {"00:00:00", LogLineKind::kInvalid, 0, 0, 0, 0},
      {"", LogLineKind::kInvalid, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    LogLine line = ClassifyLogLine(row.line);
    // The kinds are compared as ints so that a failure prints plain numbers.
    EXPECT_EQ(static_cast<int>(line.kind), static_cast<int>(row.kind)) << '"' << row.line << '"';
    // For a refused line only the kind counts. The times in the invalid rows are therefore not
    // compared, and a caller should not lean on them.
    if (row.kind == LogLineKind::kInvalid) continue;
    EXPECT_EQ(line.timeCs, row.timeCs) << row.line;
    // Note, cents and level are looked at for note lines alone; the zeros in the other rows are
    // fillers.
    if (row.kind != LogLineKind::kNote) continue;
    EXPECT_EQ(line.note, row.note) << row.line;
    EXPECT_EQ(line.cents, row.cents) << row.line;
    EXPECT_EQ(line.levelDb, row.level) << row.line;
  }
}

// Cents and level come to rest at the ends of the int range, and the line still counts as a note.
// The level may be as low as it likes because only values above 0 dB are refused.
TEST(ClassifyLogLine, HugeNumbersSaturateInsteadOfOverflowing) {
  LogLine line = ClassifyLogLine("00:00:00:20 | 1e999 Hz | A4 | 99999999999999999999 | -99999999999999999999");
  ASSERT_EQ(line.kind, LogLineKind::kNote);
  EXPECT_EQ(line.cents, 2147483647);
  // Written as a subtraction because 2147483648 by itself does not fit an int.
  EXPECT_EQ(line.levelDb, -2147483647 - 1);
}

// Holds a file on disk for as long as the object lives: the constructor creates and fills it, the
// destructor removes it. The reader under test takes a path, so the object has to outlive the call
// that reads it.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& content) {
    // A writable array, since mkstemp replaces the six X characters in place; the finished name is
    // copied into m_path only afterwards.
    char pattern[] = "/tmp/zelqmidi-show-test-XXXXXX";
    int descriptor = mkstemp(pattern);
    // EXPECT and not ASSERT: the fatal form returns from the function, which a constructor does
    // not allow.
    EXPECT_GE(descriptor, 0);
    m_path = pattern;
    // The size comes from the string and not from a terminator, so the content is written byte for
    // byte; a short write shows up as a failed expectation.
    EXPECT_EQ(write(descriptor, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(descriptor);
  }
  ~TemporaryFile() { unlink(m_path.c_str()); }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Six header lines of free text, then the start-of-log line as the seventh. Test bodies are
// appended to it, so line counts in the tests begin behind this prefix.
const std::string kHeader = "h1\nh2\nh3\nh4\nh5\nh6\n00:00:00:00 |  INFO> start of logfile\n";

// The body mixes the cases that matter for counting: a line ending in CR LF, two breaks in a row,
// a line with a bad stamp, a very quiet note, and a note behind the end-of-log line that must
// leave no trace.
TEST(ReadPitchLog, ReadsTheLinesBetweenTheStartAndTheEndOfTheLog) {
  TemporaryFile file(kHeader +
                     "00:00:00:20 | 220 Hz | A4 | 3 | -20\r\n"
                     "00:00:00:40 |  INFO> no input signal\n"
                     "00:00:00:50 |  INFO> no input signal\n"
                     "xx:00:00:55 | 220 Hz | A4 | 3 | -20\n"
                     "00:00:00:60 | 220 Hz | A4 | 3 | -99\n"
                     "00:00:00:80 |  INFO> end of logfile\n"
                     "00:00:01:00 | 220 Hz | A4 | 3 | -20\n");
  PitchLog log;
  std::string error;
  ASSERT_TRUE(ReadPitchLog(file.path(), log, error)) << error;
  // Six counted lines: two notes, two without signal, one invalid and the end-of-log line itself.
  EXPECT_EQ(log.lineCount, 6);  // nothing behind the end-of-log line
  // The break of the curve is kept once; the lines after it are only counted.
  ASSERT_EQ(log.lines.size(), 4u);
  // With the carriage return left on, the level field would read "-20\r".
  EXPECT_EQ(log.lines[0].kind, LogLineKind::kNote);  // the carriage return is dropped
  EXPECT_EQ(log.lines[1].kind, LogLineKind::kNoSignal);
  EXPECT_EQ(log.lines[1].timeCs, 40);
  // Entry 2 is the note at 60 cs. The second no-signal line and the invalid line in front of it
  // left no entries, since the curve was already broken at 40 cs.
  EXPECT_EQ(log.lines[2].levelDb, -99);
  EXPECT_EQ(log.lines[3].kind, LogLineKind::kInfo);
  EXPECT_EQ(log.noteLines, 2);
  EXPECT_EQ(log.noSignalLines, 2);
  // The line with "xx" for its hours is missing from the kept lines but still shows up in this
  // count.
  EXPECT_EQ(log.invalidLines, 1);
}

// The counts follow from pieces of at most 127 characters with the line end counted as one of
// them. 126 + 1 fits one piece; 127 + 1 leaves the line end alone in a second; 300 + 1 = 127 + 127
// + 47 makes three. At the end of the file 127 characters have no line end behind them and stay
// one piece.
TEST(ReadPitchLog, CutsLongLinesAsTheConversionDoes) {
  struct Row {
    const char* name;
    std::string body;
    // The pieces expected from the body alone, without the header lines.
    std::size_t lines;
  } rows[] = {
      {"126 characters", std::string(126, 'x') + "\n", 1},
      {"127 characters and an empty rest", std::string(127, 'x') + "\n", 2},
      {"127 characters at the end of the file", std::string(127, 'x'), 1},
      {"300 characters", std::string(300, 'x') + "\n", 3},
      {"last line without a line end", "00:00:00:20 | 220 Hz | A4 | 3 | -20", 1},
  };
  for (const Row& row : rows) {
    TemporaryFile file(kHeader + row.body);
    PitchLog log;
    std::string error;
    ASSERT_TRUE(ReadPitchLog(file.path(), log, error)) << row.name << ": " << error;
    EXPECT_EQ(log.lineCount, static_cast<long long>(row.lines)) << row.name;
  }
}

// The start line has to be the seventh piece and match to the blank. The 130-character header line
// is cut at 127 characters into two pieces, which pushes the start line to eighth place, so that
// log is refused although it looks right in an editor.
TEST(ReadPitchLog, RefusesALogWithoutItsStartLine) {
  struct Row {
    const char* name;
    std::string content;
  } rows[] = {
      {"empty", ""},
      {"six lines only", "1\n2\n3\n4\n5\n6\n"},
      {"one blank too few", "1\n2\n3\n4\n5\n6\n00:00:00:00 | INFO> start of logfile\n"},
      {"long header line", std::string(130, 'h') + "\n2\n3\n4\n5\n6\n00:00:00:00 |  INFO> start of logfile\n"},
  };
  for (const Row& row : rows) {
    TemporaryFile file(row.content);
    PitchLog log;
    std::string error;
    EXPECT_FALSE(ReadPitchLog(file.path(), log, error)) << row.name;
    // The message is checked too, so that a file that merely failed to open could not pass for one
    // without its start line.
    EXPECT_NE(error.find("start-of-log"), std::string::npos) << row.name << ": " << error;
  }
  PitchLog log;
  std::string error;
  EXPECT_FALSE(ReadPitchLog("/nonexistent/take.log", log, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// A format-1 file with 192 ticks per quarter and the given track chunks' events.
Bytes MidiFile(const std::vector<Bytes>& tracks, std::uint16_t division = 192) {
  // clang-format off
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<std::uint8_t>(tracks.size()),
                static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division & 0xFF)};
  // clang-format on
  for (const Bytes& events : tracks) {
    // Taken from the events as given, with nothing added or checked, so a test can leave out the
    // end of track or break off an event while the chunk itself stays consistent. The four bytes
    // are big-endian: 300 bytes give 00 00 01 2C.
    std::size_t length = events.size();
    // clang-format off
    Bytes chunk = {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                   static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    // clang-format on
    file.insert(file.end(), chunk.begin(), chunk.end());
    file.insert(file.end(), events.begin(), events.end());
  }
  return file;
}

// The conductor track zelqmidi writes at its default settings.
const Bytes kConductor = {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00, 0xFF, 0x59, 0x02, 0x00, 0x00,
                          0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00};

// What one parsed note must look like, in ticks from the start of the track. bendCents is compared
// only when bent is true.
struct ExpectedNote {
  int note;
  std::uint64_t start;
  std::uint64_t end;
  bool bent;
  int bendCents;
};

// Deltas add up to ticks: 0x30 is 48 and the two bytes 81 10 are 1 * 128 + 16 = 144, so the first
// note runs from 48 to 192. In the bend row 7F 47 is 127 + 71 * 128 = 9215, which is 1023 above
// the centre; at a range of two semitones that is 1023 * 200 / 8192, or 25 cents rounded. A bend
// to the centre still sets bent, with 0 cents, and the note behind it, which has no bend of its
// own, is not bent.
TEST(ParseMidi, PairsNotesAsTheLibraryWritesThem) {
  struct Row {
    const char* name;
    // The second track only, from its first delta on; MidiFile puts the chunk header in front.
    Bytes notes;
    // In the order of the note-ons. A note still sounding at the end of the track gets that tick
    // as its end, which may leave it with no length, as for note 62 at tick 192.
    std::vector<ExpectedNote> expected;
  } rows[] = {
      {"one note, then silence",
       {0x00, 0xC1, 0x00, 0x30, 0x91, 0x39, 0x50, 0x81, 0x10, 0x81, 0x39, 0x00, 0x00, 0xFF, 0x2F, 0x00},
       {{57, 48, 192, false, 0}}},
      {"note changes at one tick",
       {0x00, 0xC1, 0x00, 0x30, 0x91, 0x39, 0x50, 0x60, 0x81, 0x39, 0x00, 0x00,
        0x91, 0x3C, 0x46, 0x30, 0x81, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00},
       {{57, 48, 144, false, 0}, {60, 144, 192, false, 0}}},
      {"bends before notes",
       {0x00, 0xC1, 0x00, 0x30, 0xE1, 0x7F, 0x47, 0x00, 0x91, 0x39, 0x50, 0x60, 0x81, 0x39, 0x00, 0x00,
        0xE1, 0x00, 0x40, 0x00, 0x91, 0x3C, 0x46, 0x30, 0x91, 0x3E, 0x46, 0x00, 0xFF, 0x2F, 0x00},
       {{57, 48, 144, true, 25}, {60, 144, 192, true, 0}, {62, 192, 192, false, 0}}},
      {"a last note-on ends with its track",
       {0x00, 0xC1, 0x00, 0x30, 0x91, 0x39, 0x50, 0x83, 0x00, 0xFF, 0x2F, 0x00},
       {{57, 48, 432, false, 0}}},
      {"running status and a note-on of velocity 0 as note-off",
       {0x00, 0x91, 0x39, 0x50, 0x30, 0x39, 0x00, 0x00, 0x3C, 0x40, 0x30, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00},
       {{57, 0, 48, false, 0}, {60, 48, 96, false, 0}}},
      {"a second note-on of a sounding key ends the first",
       {0x00, 0x91, 0x39, 0x50, 0x30, 0x91, 0x39, 0x40, 0x30, 0x81, 0x39, 0x00, 0x00, 0xFF, 0x2F, 0x00},
       {{57, 0, 48, false, 0}, {57, 48, 96, false, 0}}},
      {"events behind the end of track are not read",
       {0x00, 0x91, 0x39, 0x50, 0x30, 0xFF, 0x2F, 0x00, 0x00, 0x91, 0x3C, 0x50},
       {{57, 0, 48, false, 0}}},
      {"a note-off with no note sounding is ignored",
       {0x00, 0x81, 0x39, 0x00, 0x30, 0x91, 0x3C, 0x50, 0x30, 0x81, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00},
       {{60, 48, 96, false, 0}}},
  };
  for (const Row& row : rows) {
    MidiSong song;
    std::string error;
    ASSERT_TRUE(ParseMidi(MidiFile({kConductor, row.notes}), song, error)) << row.name << ": " << error;
    // Fatal, because the loop below indexes song.notes by the size of the expected list.
    ASSERT_EQ(song.notes.size(), row.expected.size()) << row.name;
    for (std::size_t i = 0; i < row.expected.size(); ++i) {
      const MidiNote& got = song.notes[i];
      const ExpectedNote& want = row.expected[i];
      EXPECT_EQ(got.note, want.note) << row.name << ", note " << i;
      EXPECT_EQ(got.startTick, want.start) << row.name << ", note " << i;
      EXPECT_EQ(got.endTick, want.end) << row.name << ", note " << i;
      EXPECT_EQ(got.bent, want.bent) << row.name << ", note " << i;
      if (want.bent) {
        EXPECT_EQ(got.bendCents, want.bendCents) << row.name << ", note " << i;
      }
    }
  }
}

// Values differ from the defaults on purpose of telling fields apart: 09 27 C0 is 600000
// microseconds per quarter, FE read as a signed byte is -2, and 83 00 is 3 * 128 = 384 ticks.
TEST(ParseMidi, ReadsTheConductorTrack) {
  Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,  // tempo 100
                     0x00, 0xFF, 0x59, 0x02, 0xFE, 0x01,        // two flats, minor
                     0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08,
                     0x83, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 120 at tick 384
                     0x00, 0xFF, 0x2F, 0x00};
  // The program number 0x28 is 40, and it sits on the second track, so the song gathers its
  // settings from both.
  Bytes notes = {0x00, 0xC1, 0x28, 0x00, 0xFF, 0x2F, 0x00};
  MidiSong song;
  std::string error;
  ASSERT_TRUE(ParseMidi(MidiFile({conductor, notes}), song, error)) << error;
  EXPECT_EQ(song.ticksPerQuarter, 192);
  ASSERT_EQ(song.tempos.size(), 2u);
  EXPECT_EQ(song.tempos[0].usPerQuarter, 600000u);
  EXPECT_EQ(song.tempos[1].tick, 384u);
  EXPECT_EQ(song.beatsPerBar, 6);
  // The denominator is stored as a power of two: 3 means eighths, so this is 6/8.
  EXPECT_EQ(song.beatUnitPower, 3);
  EXPECT_EQ(song.sharpsFlats, -2);
  EXPECT_TRUE(song.minor);
  EXPECT_EQ(song.program, 40);
  // Two quarters at 0.6 s, then half a quarter at 0.5 s.
  EXPECT_DOUBLE_EQ(SecondsAtTick(song, 384), 1.2);
  // Tick 480 lies behind the second tempo, so the time has to be summed piece by piece: 1.2 s up
  // to tick 384, then 96 ticks of 192 at 0.5 s, which adds 0.25 s. One tempo for the whole stretch
  // would give 1.5 s or 1.25 s.
  EXPECT_DOUBLE_EQ(SecondsAtTick(song, 480), 1.45);
}

// The only track holds nothing but its end. With 96 ticks per quarter, tick 96 is one quarter,
// half a second at 120 BPM.
TEST(ParseMidi, WithoutATempoAssumes120) {
  MidiSong song;
  std::string error;
  ASSERT_TRUE(ParseMidi(MidiFile({{0x00, 0xFF, 0x2F, 0x00}}, 96), song, error)) << error;
  // The default is entered as a tempo of its own, so the list has a first entry even when the file
  // names no tempo.
  ASSERT_EQ(song.tempos.size(), 1u);
  EXPECT_EQ(song.tempos[0].usPerQuarter, kDefaultUsPerQuarter);
  EXPECT_DOUBLE_EQ(SecondsAtTick(song, 96), 0.5);
  // The two flags tell a signature that was read from one that was merely assumed.
  EXPECT_FALSE(song.hasTimeSignature);
  EXPECT_FALSE(song.hasKeySignature);
}

// The rows break one rule each, from the header down to single events. Division E728 has its top
// bit set, which marks SMPTE time instead of ticks per quarter. The sysex length 8F FF FF 7F is a
// valid four-byte quantity of 33554431, far beyond its track, so the length has to be held against
// the bytes left.
TEST(ParseMidi, RefusesWhatIsNoMidiFile) {
  Bytes good = MidiFile({kConductor, {0x00, 0xC1, 0x00, 0x30, 0x91, 0x39, 0x50, 0x00, 0xFF, 0x2F, 0x00}});
  struct Row {
    const char* name;
    Bytes bytes;
  } rows[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"SMPTE division", MidiFile({kConductor}, 0xE728)},
      {"zero division", MidiFile({kConductor}, 0)},
      {"no track", MidiFile({})},
      {"data byte without status", MidiFile({{0x00, 0x39, 0x50}})},
      {"system message in a track", MidiFile({{0x00, 0xF2, 0x00, 0x00}})},
      {"five-byte delta", MidiFile({{0x81, 0x81, 0x81, 0x81, 0x00, 0x91, 0x39, 0x50}})},
      {"meta event longer than its track", MidiFile({{0x00, 0xFF, 0x01, 0x7F, 'a'}})},
      {"sysex longer than its track", MidiFile({{0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F}})},
  };
  for (const Row& row : rows) {
    MidiSong song;
    std::string error;
    EXPECT_FALSE(ParseMidi(row.bytes, song, error)) << row.name;
    // A refusal has to come with a message.
    EXPECT_FALSE(error.empty()) << row.name;
  }
  // Every cut of a good file either reads or is refused, never overruns.
  for (std::size_t size = 0; size < good.size(); ++size) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    MidiSong song;
    std::string error;
    // Refused at each size below the full one: the header announces two tracks and the second
    // chunk's length reaches to the last byte, so losing even one byte breaks a promise made
    // earlier in the file.
    EXPECT_FALSE(ParseMidi(cut, song, error)) << "cut at " << size;
  }
  MidiSong song;
  std::string error;
  // The counterpart of the cuts: the whole file parses, so the refusals above come from the
  // missing bytes and not from a mistake in the sample.
  EXPECT_TRUE(ParseMidi(good, song, error)) << error;
}

TEST(ParseMidi, SkipsUnknownChunks) {
  Bytes file = MidiFile({kConductor});
  Bytes alien = {'X', 'F', 'I', 'H', 0, 0, 0, 2, 0xAB, 0xCD};
  // Offset 14 is right behind the header chunk, 8 bytes of chunk header and 6 of data. The track
  // count in the header stays at 1, since the foreign chunk is no track.
  file.insert(file.begin() + 14, alien.begin(), alien.end());
  MidiSong song;
  std::string error;
  ASSERT_TRUE(ParseMidi(file, song, error)) << error;
  // The tempo can only be right if the reader stepped over exactly the 8 + 2 bytes of the foreign
  // chunk and found the track behind it.
  EXPECT_EQ(song.tempos.front().usPerQuarter, 600000u);
}

// Each byte that cannot stay is replaced by one question mark, so a surrogate of three bytes gives
// three. Good UTF-8 sequences pass unchanged, the five markup characters become entities, and even
// a tab, which XML would allow, is replaced.
TEST(EscapeXml, KeepsTheDocumentWellFormed) {
  struct Row {
    // A std::string and not a C string, because the last row holds a zero byte and needs its
    // length of 9 given.
    std::string in;
    std::string out;
  } rows[] = {
      {"take.log", "take.log"},
      {"a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d&apos;"},
      {"tab\there", "tab?here"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},    // UTF-8 passes
      {"\xe2\x80\x94", "\xe2\x80\x94"},  // a dash
      {"bad\xff", "bad?"},               // not UTF-8
      {"cut\xe2\x80", "cut??"},          // a sequence cut short
      {"\xc0\xaf", "??"},                // an overlong form
      {"\xed\xa0\x80", "???"},           // a surrogate
      {"\xef\xbf\xbe", "???"},           // not a character
      {std::string("zero\0byte", 9), "zero?byte"},
  };
  for (const Row& row : rows) EXPECT_EQ(EscapeXml(row.in), row.out) << row.in;
}

// The log has two stretches parted by the no-signal line at 60 cs. In the second one the note at
// 100 cs is at -50 dB, under the limit of -40, and the one at 120 cs is note 30, under the lowest
// note 40; both belong to the same muted piece.
TEST(RenderPianoRoll, DrawsOneBarPerNoteAndBreaksTheCurveAtSilence) {
  PitchLog log;
  log.lines = {{LogLineKind::kNote, 20, 57, 3, -20},  {LogLineKind::kNote, 40, 57, 5, -20},
               {LogLineKind::kNoSignal, 60, 0, 0, 0}, {LogLineKind::kNote, 80, 60, 0, -20},
               {LogLineKind::kNote, 90, 60, 2, -20},  {LogLineKind::kNote, 100, 60, 0, -50},
               {LogLineKind::kNote, 120, 30, 0, -20}};
  MidiSong song;
  std::string error;
  ASSERT_TRUE(ParseMidi(MidiFile({kConductor, {0x00, 0xC1, 0x00, 0x30, 0x91, 0x39, 0x50, 0x60, 0x81, 0x39, 0x00, 0x00,
                                               0x91, 0x3C, 0x50, 0x30, 0x81, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}}),
                        song, error))
      << error;
  std::string svg = RenderPianoRoll({log, song, "a&b.log", "a&b.mid", "settings", -40, 40});
  // Counts plain text matches in the SVG, moving on by one character after each hit.
  auto count = [&svg](const std::string& what) {
    std::size_t found = 0;
    for (std::size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++found;
    return found;
  };
  // No closing quote in the pattern, so a bar with further class names would count too.
  EXPECT_EQ(count("<rect class=\"note"), 2u);
  EXPECT_EQ(count("data-note=\"57\" data-start=\"48\" data-end=\"144\""), 1u);
  EXPECT_EQ(count("data-note=\"60\" data-start=\"144\" data-end=\"192\""), 1u);
  // Two runs: the first plain, the second plain then muted (quiet, then below the lowest note).
  EXPECT_EQ(count("class=\"pitch\""), 2u);
  EXPECT_EQ(count("class=\"pitch muted\""), 1u);
  EXPECT_EQ(count("a&amp;b.log"), 2u);  // the title element and the header
  // The picture must hold neither scripts nor links.
  EXPECT_EQ(count("<script"), 0u);
  EXPECT_EQ(count("href"), 0u);
}

}  // namespace

namespace {

TEST(RenderPianoRoll, ThinsACurveOfManyLinesPerPixelToItsShape) {
  // 20000 lines of vibrato in 200 s, drawn into an hour-long plot: about 80 lines per half pixel.
  PitchLog log;
  for (int k = 0; k < 20000; ++k) {
    // k is the time in centiseconds. The cents climb from -30 to +30 in steps of 10 and start over
    // after seven lines, so a half-pixel column of about 80 lines holds both extremes many times.
    log.lines.push_back({LogLineKind::kNote, k, 57, (k % 7) * 10 - 30, -20});
  }
  MidiSong song;
  std::string error;
  // One note that sounds for an hour at 100 BPM: 6000 quarters.
  ASSERT_TRUE(ParseMidi(MidiFile({kConductor,
                                  {0x00, 0x91, 0x39, 0x50, 0x80, 0xC6, 0x9C, 0x00, 0x81, 0x39, 0x00, 0x00, 0xFF, 0x2F,
                                   0x00}}),
                        song, error))
      << error;
  std::string svg = RenderPianoRoll({log, song, "long.log", "long.mid", "settings", -40, 40});
  std::size_t points = 0;
  for (std::size_t at = svg.find("class=\"pitch\""); at != std::string::npos;
       at = svg.find("class=\"pitch\"", at + 1)) {
    // The path data begins three characters behind the start of d=" and runs to the next quote.
    std::size_t end = svg.find('"', svg.find("d=\"", at) + 3);
    // Each M or L command stands for one point of the curve.
    for (std::size_t i = svg.find("d=\"", at); i < end; ++i) points += svg[i] == 'L' || svg[i] == 'M';
  }
  // At most four points (first, highest, lowest, last) of every half-pixel column, not all 20000 lines.
  double pxPerSecond = std::stod(svg.substr(svg.find("data-px-per-second=\"") + 20));
  double columns = 200 * pxPerSecond / 0.5;
  // Keeps the bounds below meaningful: with only a few columns the slack of 10 would swallow them.
  EXPECT_GT(columns, 100);
  // One column more for the partly filled one at the edge, and a little slack.
  EXPECT_LE(static_cast<double>(points), 4 * (columns + 1) + 10);
  EXPECT_GT(static_cast<double>(points), 2 * columns);  // both extremes of each column
  // Both extremes of the vibrato survive: -30 and +30 cents.
  auto y = [&](double cents) {
    double rowHeight = std::stod(svg.substr(svg.find("data-row-height=\"") + 17));
    double top = std::stod(svg.substr(svg.find("data-origin-y=\"") + 15));
    int topNote = std::stoi(svg.substr(svg.find("data-top-note=\"") + 15));
    char text[32];
    // The blank in front ties the match to the start of a number, so 12.50 is not found inside
    // 112.50.
    std::snprintf(text, sizeof text, " %.2f", top + (topNote + 0.5 - (5700 + cents) / 100.0) * rowHeight);
    return std::string(text);
  };
  EXPECT_NE(svg.find(y(-30)), std::string::npos);
  EXPECT_NE(svg.find(y(30)), std::string::npos);
}

}  // namespace
