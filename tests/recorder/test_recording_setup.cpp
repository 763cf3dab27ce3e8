#include "recorder/recording_setup.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "base/status.h"
#include "midi/midi_file.h"
#include "midi/track_writer.h"
#include "support/byte_diff.h"
#include "support/log_line_text.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

class RecordingSetupTest : public RecorderTest {
 protected:
  // Clears the buffer first, so that a short name ends in a zero and nothing of a longer earlier
  // name remains. A name that fills m_chLow is cut to its size and then has no terminating zero.
  static void SetCutOff(const char* name) {
    std::memset(m_chLow, 0, sizeof m_chLow);
    std::memcpy(m_chLow, name, std::strlen(name) < sizeof m_chLow ? std::strlen(name) : sizeof m_chLow);
  }

  // The conductor track the setup writes for these values (no end-of-track yet).
  static std::vector<std::uint8_t> Conductor(std::uint32_t usPerQuarter, std::uint8_t sf, std::uint8_t mi,
                                             std::uint8_t nn, std::uint8_t dd) {
    // clang-format off
    return {0x00, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(usPerQuarter >> 16),
            static_cast<std::uint8_t>(usPerQuarter >> 8), static_cast<std::uint8_t>(usPerQuarter), 0x00, 0xFF, 0x59,
            0x02, sf, mi, 0x00, 0xFF, 0x58, 0x04, nn, dd, 0x18, 0x08};
    // clang-format on
  }

  // The tempo event fills bytes 0 to 6 and the key signature starts with 00 FF 59 02 at 7 to 10,
  // so its sharps or flats byte is at 11. A track that is too short gives 0xEE, which none of the
  // expected values here equals, so the comparison fails without reading past the end.
  static std::uint8_t KeySignatureByte() {
    const std::vector<std::uint8_t> events = TrackEvents(kConductorTrack);
    return events.size() > 11 ? events[11] : 0xEE;
  }

  // A failed ASSERT_EQ returns from this helper but not from the test that called it, which goes
  // on with its next statement.
  static void FinishInto(const char* name) { ASSERT_EQ(FinishMidiFile(g_recorder, name), kStatusMidiWritten); }
};

TEST_F(RecordingSetupTest, OpensBothTracksWithConductorAndProgramChange) {
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  EXPECT_TRUE(IsRecordingOpen(g_recorder));
  std::vector<std::uint8_t> conductor = FromHex("4D 54 72 6B 00 00 00 00");
  const std::vector<std::uint8_t> events = Conductor(600000, 0, 0, 4, 2);
  conductor.insert(conductor.end(), events.begin(), events.end());
  EXPECT_TRUE(BytesEqual(conductor, TrackFileBytes(kConductorTrack)));
  EXPECT_TRUE(BytesEqual(FromHex("4D 54 72 6B 00 00 00 00 00 C1 00"), TrackFileBytes(kNoteTrack)));
  EXPECT_TRUE(Messages().empty());
}

// One live take of these lines into `name`: the file's bytes and the note
// changes counted, or nothing and -1 when the take failed.
struct Take {
  std::vector<std::uint8_t> bytes;
  int notes = -1;
};

Take RecordTake(const std::vector<std::string>& lines, const char* name) {
  if (StartMidiRecord() != 1) return {};
  for (const std::string& line : lines) {
    if (RecordMidiEvent(line.c_str()) < 0) return {};
  }
  const int notes = StopMidiRecord(name);
  if (notes < 0) return {};
  return {ReadFileBytes(name), notes};
}

struct TakeBefore {
  const char* name;
  std::vector<std::string> lines;
};

// What a take before can leave behind: a note still sounding late in the
// take, at the pitch the next take starts with; a rest; a take that a bad
// line ended halfway, its note never ended.
const TakeBefore kTakesBefore[] = {
    {"a take ending on a held note",
     {NoteLine(20, "C5", 0, -20), NoteLine(3000, "A4", 3, -20), NoteLine(6000, "A4", 3, -20),
      NoteLine(6020, "A4", 3, -20)}},
    {"a take ending in a rest",
     {NoteLine(20, "C5", 0, -20), NoteLine(3000, "D5", -40, -20), InfoLine(6000, kNoInputText),
      InfoLine(6020, kNoInputText)}},
    {"a take ended by a bad line",
     {NoteLine(20, "A4", 3, -20), NoteLine(3000, "A4", 3, -20), NoteLine(6000, "C5", 0, -20),
      NoteLine(6020, "H4", 0, -20), NoteLine(6040, "A4", 0, -20)}},
};

struct TakeCase {
  const char* name;
  std::vector<std::string> lines;
  const char* noteEvents;  // the note track behind its program change, hex
  int noteChanges;         // as StopMidiRecord counts them
};

// Takes whose first events show what a recording starts from: a first line
// inside the time window (it only marks the start), a rest before any note
// (a note-off for note 0), a take that writes nothing.
const TakeCase kTakes[] = {
    {"notes from the first line",
     {NoteLine(5, "A4", 3, -20), NoteLine(20, "A4", 3, -20), NoteLine(60, "C5", -10, -20), InfoLine(100, kNoInputText),
      NoteLine(140, "A4", 3, -20), NoteLine(180, "A4", 3, -20)},
     "30 91 39 50 81 10 81 39 00 00 91 3C 50 81 10 81 3C 00 60 91 39 50 81 10 81 39 00",
     4},
    {"a rest first",
     {InfoLine(20, kNoInputText), InfoLine(40, kNoInputText), NoteLine(60, "A4", 3, -20), NoteLine(80, "A4", 3, -20)},
     "30 81 00 00 81 10 91 39 50 30 81 39 00",
     2},
    {"one line only", {NoteLine(20, "A4", 3, -20)}, "", 0},
};

// A take writes the same file whatever the take before it left behind.
TEST_F(RecordingSetupTest, EachTakeStartsAfreshWhateverTheTakeBeforeLeft) {
  for (const TakeCase& take : kTakes) {
    for (const TakeBefore& before : kTakesBefore) {
      SCOPED_TRACE(std::string(take.name) + " after " + before.name);
      RecordTake(before.lines, "before.mid");
      Messages().clear();
      const Take written = RecordTake(take.lines, "take.mid");
      EXPECT_TRUE(Messages().empty()) << Messages()[0];
      EXPECT_TRUE(BytesEqual(DefaultMidiFile(take.noteEvents), written.bytes)) << ToHex(written.bytes);
      EXPECT_EQ(written.notes, take.noteChanges);
    }
  }
}

// The expected microseconds are 60000000 / tempo without the remainder: tempo 91 gives 659340.66,
// stored as 659340. The tempo bytes are the same number in hexadecimal, highest byte first.
struct TempoCase {
  int tempo;
  std::uint32_t usPerQuarter;
  int quantum;
  const char* tempoBytes;
};

const TempoCase kTempoCases[] = {
    {4, 15000000, 24, "E4 E1 C0"}, {60, 1000000, 24, "0F 42 40"}, {90, 666666, 24, "0A 2C 2A"},
    {91, 659340, 48, "0A 0F 8C"},  {100, 600000, 48, "09 27 C0"}, {120, 500000, 48, "07 A1 20"},
    {180, 333333, 48, "05 16 15"}, {181, 331491, 96, "05 0E E3"}, {960, 62500, 96, "00 F4 24"},
};

// The tempo gives the microseconds per quarter (remainder dropped), the grid
// and the tick length in centiseconds, divided in double and stored in float.
TEST_F(RecordingSetupTest, TempoGivesTimingValuesAndTempoEvent) {
  for (const TempoCase& row : kTempoCases) {
    SCOPED_TRACE("tempo " + std::to_string(row.tempo));
    m_nTempo = row.tempo;
    ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
    EXPECT_EQ(g_recorder.m_nUsPerQuarter, row.usPerQuarter);
    EXPECT_EQ(g_recorder.m_nQuantum, row.quantum);
    // Dividing by 10000 turns microseconds into centiseconds, and a quarter has 192 ticks: tempo
    // 100 gives 60 cs / 192 = 0.3125. The exact comparison works because the expected value is
    // also divided in double and rounded to float once.
    EXPECT_EQ(g_recorder.m_fCsPerTick, static_cast<float>(row.usPerQuarter / 10000.0 / 192.0));
    const std::vector<std::uint8_t> events = TrackEvents(kConductorTrack);
    // Has to stop the test on a short track, since the range below reads up to begin() + 7.
    ASSERT_GE(events.size(), 7u);
    EXPECT_TRUE(BytesEqual(FromHex("00 FF 51 03 " + std::string(row.tempoBytes)),
                           std::vector<std::uint8_t>(events.begin(), events.begin() + 7)));
    CloseAndRemoveTrackFiles(g_recorder);
  }
}

TEST_F(RecordingSetupTest, TickLengthsOfTheNamedTempos) {
  m_nTempo = 100;
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  // This tick length and the 7.8125 of tempo 4 (1500 cs / 192) are exact in binary, so they can be
  // compared with plain literals. The grid of 48 ticks is then exactly 15 cs long.
  EXPECT_EQ(g_recorder.m_fCsPerTick, 0.3125f);
  EXPECT_EQ(g_recorder.m_nQuantum * static_cast<double>(g_recorder.m_fCsPerTick), 15.0);
  CloseAndRemoveTrackFiles(g_recorder);
  m_nTempo = 4;
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  EXPECT_EQ(g_recorder.m_fCsPerTick, 7.8125f);
}

// The byte count is given apart from the text because a name may hold a zero in its middle or fill
// the buffer without one. Taking strlen of "E3\0junk" would copy 2 bytes and lose the case.
struct CutOffCase {
  const char* name;  // up to 8 bytes copied into m_chLow
  std::size_t bytes;
  int index;  // -1: refused with 23
};

const CutOffCase kCutOffCases[] = {
    {"E3", 2, 40},       {"C0", 2, 0},    {"C0#", 3, 1},   {"A4", 2, 57},
    {"B9", 2, 119},      {"C10", 3, 120}, {"G10", 3, 127}, {"E3\0junk", 7, 40},  // only the text up to its zero counts
    {"G10#", 4, -1},  // in the table, but past the searchable entries
    {"A10", 3, -1},      {"e3", 2, -1},   {"E3 ", 3, -1},  {" E3", 3, -1},
    {"E03", 3, -1},      {"", 0, -1},     {"H3", 2, -1},   {"E3E3E3E3", 8, -1},  // no zero within the 8 bytes
    {"G10G10G1", 8, -1},
};

// The cut-off note is found in the first 128 entries by whole-text,
// case-sensitive comparison. A refusal (23) comes before any file is opened.
TEST_F(RecordingSetupTest, CutOffLookup) {
  for (const CutOffCase& row : kCutOffCases) {
    SCOPED_TRACE(std::string("m_chLow \"") + std::string(row.name, row.bytes) + "\"");
    // Without this, the bytes of a longer name in an earlier row would follow a shorter one and
    // change the text that is looked up.
    std::memset(m_chLow, 0, sizeof m_chLow);
    std::memcpy(m_chLow, row.name, row.bytes);
    const int status = BeginRecording(g_recorder);
    if (row.index >= 0) {
      ASSERT_EQ(status, kStatusRecordingOpen);
      EXPECT_EQ(g_recorder.m_nLowIndex, row.index);
      CloseAndRemoveTrackFiles(g_recorder);
    } else {
      EXPECT_EQ(status, kStatusInvalidCutOff);
      EXPECT_FALSE(IsRecordingOpen(g_recorder));
      EXPECT_TRUE(NoTrackFilesLeft());
    }
  }
}

TEST_F(RecordingSetupTest, InvalidCutOffThroughStartMidiRecordCreatesNoFile) {
  for (const char* name : {"e3", "G10#", "E3 "}) {
    SCOPED_TRACE(name);
    // Messages pile up over the rows, so the list is emptied to make the count of one below belong
    // to this name.
    Messages().clear();
    SetCutOff(name);
    EXPECT_EQ(StartMidiRecord(), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Error in MIDI setup dialog (invalid cut-off note?)");
    EXPECT_FALSE(IsRecordingOpen(g_recorder));
    EXPECT_TRUE(NoTrackFilesLeft());
  }
}

// A sharpFlat of 0 means sharps and any other value flats. sf is the byte expected in the file,
// accidentalsAfter the value expected in m_nAccidentals after the setup.
struct KeyCase {
  const char* name;
  int sharpFlat;
  int accidentals;
  std::uint8_t sf;
  int accidentalsAfter;
};

// For flats the expected byte is minus the low four bits of the setting, taken as an unsigned
// byte: 3 gives 256 - 3 = 253 = 0xFD. For 255 the low four bits are 15, which gives 241, and for
// INT_MIN they are 0, which gives 0.
const KeyCase kKeyCases[] = {
    {"three sharps", 0, 3, 0x03, 3},
    {"seven sharps", 0, 7, 0x07, 7},
    {"sharps 255 still one byte", 0, 255, 0xFF, 255},
    {"zero flats", 1, 0, 0x00, 0},
    {"one flat", 1, 1, 0xFF, 255},
    {"three flats", 1, 3, 0xFD, 253},
    {"seven flats", 1, 7, 0xF9, 249},
    {"flats, any nonzero flag", -5, 2, 0xFE, 254},
    {"flats take the low four bits: 256", 1, 256, 0x00, 0},
    {"flats take the low four bits: 255", 1, 255, 0xF1, 241},
    {"flats take the low four bits: -1", 1, -1, 0xF1, 241},
    {"flats take the low four bits: INT_MAX", 1, INT_MAX, 0xF1, 241},
    {"flats take the low four bits: INT_MIN", 1, INT_MIN, 0x00, 0},
};

// With flats the setting itself is replaced by the signed byte written, where
// the host can read it; with sharps it is written as it is.
TEST_F(RecordingSetupTest, KeySignatureAndFlatsRule) {
  for (const KeyCase& row : kKeyCases) {
    SCOPED_TRACE(row.name);
    m_nSharpFlat = row.sharpFlat;
    m_nAccidentals = row.accidentals;
    ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
    EXPECT_EQ(KeySignatureByte(), row.sf);
    EXPECT_EQ(m_nAccidentals, row.accidentalsAfter);
    CloseAndRemoveTrackFiles(g_recorder);
  }
}

// A host that does not write the setting again starts from the replaced value.
TEST_F(RecordingSetupTest, RepeatedSetupWithFlatsStartsFromTheReplacedValue) {
  m_nSharpFlat = 1;
  m_nAccidentals = 1;
  const std::uint8_t expectedSf[] = {0xFF, 0xF1, 0xFF};
  const int expectedAfter[] = {255, 241, 255};
  // Each round feeds the next: 1 becomes 255, the low four bits of 255 are 15 and give 241, and
  // those of 241 are 1 and give 255 again. The setting is deliberately not restored between
  // rounds.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("setup " + std::to_string(round + 1));
    ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
    EXPECT_EQ(KeySignatureByte(), expectedSf[round]);
    EXPECT_EQ(m_nAccidentals, expectedAfter[round]);
    FinishInto("out.mid");
  }
}

TEST_F(RecordingSetupTest, OtherSettingsReachTheirBytes) {
  m_nSignNum = 3;
  m_nSignDen = 3;
  m_nMajorMinor = 1;
  m_nInstrument = 73;
  m_nTempo = 120;
  m_nAccidentals = 2;
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  // The denominator setting is written unchanged. The file format reads it as a power of two, so 3
  // and 3 stand for 3/8.
  EXPECT_TRUE(BytesEqual(Conductor(500000, 0x02, 0x01, 0x03, 0x03), TrackEvents(kConductorTrack)));
  EXPECT_TRUE(BytesEqual(FromHex("00 C1 49"), TrackEvents(kNoteTrack)));
}

// The settings are globals, so lambdas without captures can change them and convert to the plain
// function pointer held here.
struct RefusalCase {
  const char* name;
  void (*apply)();
  int status;  // 6 when accepted
};

// The first rows change one setting each, at its limits and just beyond. An accidentals value of
// 256 or -1 is refused with sharps but accepted with flats, where the low four bits alone count.
// The last rows spoil several settings at once, so the status shows which check came first.
const RefusalCase kRefusalCases[] = {
    {"tempo 3", [] { m_nTempo = 3; }, kStatusInvalidTempo},
    {"tempo 4", [] { m_nTempo = 4; }, kStatusRecordingOpen},
    {"tempo 960", [] { m_nTempo = 960; }, kStatusRecordingOpen},
    {"tempo 961", [] { m_nTempo = 961; }, kStatusInvalidTempo},
    {"tempo 0", [] { m_nTempo = 0; }, kStatusInvalidTempo},
    {"tempo -100", [] { m_nTempo = -100; }, kStatusInvalidTempo},
    {"tempo INT_MIN", [] { m_nTempo = INT_MIN; }, kStatusInvalidTempo},
    {"tempo INT_MAX", [] { m_nTempo = INT_MAX; }, kStatusInvalidTempo},
    {"numerator 0", [] { m_nSignNum = 0; }, kStatusRecordingOpen},
    {"numerator 255", [] { m_nSignNum = 255; }, kStatusRecordingOpen},
    {"numerator -1", [] { m_nSignNum = -1; }, kStatusInvalidTimeSignature},
    {"numerator 256", [] { m_nSignNum = 256; }, kStatusInvalidTimeSignature},
    {"denominator 0", [] { m_nSignDen = 0; }, kStatusRecordingOpen},
    {"denominator 255", [] { m_nSignDen = 255; }, kStatusRecordingOpen},
    {"denominator -1", [] { m_nSignDen = -1; }, kStatusInvalidTimeSignature},
    {"denominator 256", [] { m_nSignDen = 256; }, kStatusInvalidTimeSignature},
    {"major/minor 255", [] { m_nMajorMinor = 255; }, kStatusRecordingOpen},
    {"major/minor 256", [] { m_nMajorMinor = 256; }, kStatusInvalidKeySignature},
    {"major/minor -1", [] { m_nMajorMinor = -1; }, kStatusInvalidKeySignature},
    {"sharps 256", [] { m_nAccidentals = 256; }, kStatusInvalidKeySignature},
    {"sharps -1", [] { m_nAccidentals = -1; }, kStatusInvalidKeySignature},
    {"flats 256",
     [] {
       m_nSharpFlat = 1;
       m_nAccidentals = 256;
     },
     kStatusRecordingOpen},
    {"flats -1",
     [] {
       m_nSharpFlat = 1;
       m_nAccidentals = -1;
     },
     kStatusRecordingOpen},
    {"instrument 127", [] { m_nInstrument = 127; }, kStatusRecordingOpen},
    {"instrument 128", [] { m_nInstrument = 128; }, kStatusInvalidInstrument},
    {"instrument -1", [] { m_nInstrument = -1; }, kStatusInvalidInstrument},
    // The order of the checks: tempo, cut-off note, time signature, key, instrument.
    {"tempo before cut-off",
     [] {
       m_nTempo = 3;
       // Copies the terminating zero as well; the lookup would otherwise run on into what follows
       // the name.
       std::memcpy(m_chLow, "e3", 3);
     },
     kStatusInvalidTempo},
    {"cut-off before time signature",
     [] {
       std::memcpy(m_chLow, "e3", 3);
       m_nSignNum = 256;
       m_nMajorMinor = 256;
       m_nInstrument = 128;
     },
     kStatusInvalidCutOff},
    {"time signature before key",
     [] {
       m_nSignDen = 256;
       m_nMajorMinor = 256;
       m_nInstrument = 128;
     },
     kStatusInvalidTimeSignature},
    {"key before instrument",
     [] {
       m_nAccidentals = 300;
       m_nInstrument = 128;
     },
     kStatusInvalidKeySignature},
    {"everything wrong",
     [] {
       m_nTempo = 961;
       std::memcpy(m_chLow, "G10#", 5);
       m_nSignNum = -1;
       m_nMajorMinor = -1;
       m_nInstrument = -1;
     },
     kStatusInvalidTempo},
};

// Settings that would crash the setup or write a corrupt file are refused
// before any file is opened; the neighbouring values are accepted.
TEST_F(RecordingSetupTest, RefusesSettingsOutsideTheirRangeBeforeOpeningFiles) {
  for (const RefusalCase& row : kRefusalCases) {
    SCOPED_TRACE(row.name);
    // The previous row's values are still in the globals. Without a fresh start its refusal would
    // carry over into this row.
    RestoreDefaultSettings();
    row.apply();
    // A nonzero count lets the refused rows show that the reset took place even though the setup
    // failed.
    g_recorder.m_nNoteCount = 5;
    const int status = BeginRecording(g_recorder);
    EXPECT_EQ(status, row.status);
    if (status == kStatusRecordingOpen) {
      EXPECT_TRUE(IsRecordingOpen(g_recorder));
      CloseAndRemoveTrackFiles(g_recorder);
    } else {
      EXPECT_FALSE(IsRecordingOpen(g_recorder));
      EXPECT_TRUE(NoTrackFilesLeft());
      EXPECT_EQ(g_recorder.m_nNoteCount, 0) << "the resets come before every check";
    }
  }
}

// The flats rule is applied only when the key signature is written, so a
// setup that fails leaves the host's setting as it was.
TEST_F(RecordingSetupTest, FailedSetupLeavesTheFlatsSettingAlone) {
  struct Row {
    const char* name;
    void (*apply)();
    int status;
  };
  // The last row passes every settings check and fails later: a directory under the note track's
  // file name cannot be opened as a file for writing. It shows that a failure at the opening stage
  // leaves the flats setting untouched too.
  const Row rows[] = {
      {"tempo", [] { m_nTempo = 3; }, kStatusInvalidTempo},
      {"cut-off", [] { std::memcpy(m_chLow, "e3", 3); }, kStatusInvalidCutOff},
      {"time signature", [] { m_nSignNum = 256; }, kStatusInvalidTimeSignature},
      {"key", [] { m_nMajorMinor = 256; }, kStatusInvalidKeySignature},
      {"instrument", [] { m_nInstrument = 128; }, kStatusInvalidInstrument},
      {"track file", [] { std::filesystem::create_directory(kTrackFileNames[kNoteTrack]); }, kStatusCannotOpenTrack},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RestoreDefaultSettings();
    m_nSharpFlat = 1;
    m_nAccidentals = 1;
    row.apply();
    EXPECT_EQ(BeginRecording(g_recorder), row.status);
    EXPECT_EQ(m_nAccidentals, 1);
    CloseAndRemoveTrackFiles(g_recorder);
    // Removes the directory made by the last row. For the other rows there is nothing of that
    // name, and remove then just returns false.
    std::filesystem::remove(kTrackFileNames[kNoteTrack]);
  }
}

// A refused setting reaches the host through StartMidiRecord as its message.
TEST_F(RecordingSetupTest, RefusalsShowTheirMessages) {
  struct Row {
    void (*apply)();
    const char* message;
  };
  const Row rows[] = {
      {[] { m_nTempo = 961; }, "Error in MIDI setup dialog (invalid tempo?)"},
      {[] { m_nSignDen = 256; }, "Error in MIDI setup dialog (invalid time signature?)"},
      {[] { m_nMajorMinor = 2000; }, "Error in MIDI setup dialog (invalid key signature?)"},
      {[] { m_nInstrument = 128; }, "Error in MIDI setup dialog (invalid instrument?)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    RestoreDefaultSettings();
    Messages().clear();
    row.apply();
    EXPECT_EQ(StartMidiRecord(), 0);
    // Stops the test when there is no message, because the next check reads element 0.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], row.message);
    EXPECT_FALSE(IsRecordingOpen(g_recorder));
    EXPECT_TRUE(NoTrackFilesLeft());
  }
}

// The setup does not count lines: a live recording after a conversion or an
// earlier recording goes on with the line numbers where they were left.
TEST_F(RecordingSetupTest, LeavesLineCounterAlone) {
  g_recorder.m_nLine = 19;
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(g_recorder.m_nLine, 19);
  EXPECT_EQ(RecordMidiEvent("no time stamp"), -1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Error in log file at line 20 (invalid time?)");
  EXPECT_TRUE(NoTrackFilesLeft());
}

}  // namespace

// The timing values are derived before the other settings are checked, so a
// setup refused for its time signature already holds the new tempo's tick.
TEST_F(RecordingSetupTest, TimingValuesComeBeforeTheSignatureChecks) {
  // 60000000 / 375 is 160000 microseconds without a remainder, and a tempo above 180 has the grid
  // of 96. Both results differ from those of tempo 100 (48 and 0.3125), so values of that tempo
  // could not pass for the new ones.
  m_nTempo = 375;
  m_nSignNum = 256;
  EXPECT_EQ(BeginRecording(g_recorder), kStatusInvalidTimeSignature);
  EXPECT_EQ(g_recorder.m_nQuantum, 96);
  EXPECT_EQ(g_recorder.m_fCsPerTick, static_cast<float>(160000.0 / 10000.0 / 192.0));
  EXPECT_EQ(g_recorder.m_fBendPerCent, static_cast<float>(16384.0 / 400.0));
}
