/*
 * Checks the bytes that WriteNoteEvent appends to the note track, then the checker that judges
 * finished files. The fixture opens a recording for each of its tests, so the shared g_recorder
 * already has a note track to append to. Those tests set the sounding note and pitch setting by
 * hand, write changes, and compare the new bytes or the track's byte counter, or finish the
 * recording and read the notes back. The checker tests need no recording: they assemble files from
 * hex text and expect either an empty result or a message naming the problem.
 */
#include "midi/note_writer.h"

#include <cstdint>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "midi/track_writer.h"
#include "support/midi_checker.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

class NoteWriterTest : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    ASSERT_EQ(StartMidiRecord(), 1);
    // The track must hold just the program change at delta 0. This keeps the first delta a test
    // writes equal to an absolute tick, which ChangesMakeASoundFile relies on.
    ASSERT_EQ(ToHex(NoteTrackData()), "00 C1 00");
  }
};

// Each change of note writes its events at one tick: the delta on the first,
// 00 on every further one, and every event with its own status byte.
TEST_F(NoteWriterTest, ByteSequencesOfOneNoteChange) {
  struct Row {
    const char* name;
    int pitchSetting;  // m_nPitch: 0 writes a pitch bend before every new note
    // The note taken to be on before the call; 0 stands for none.
    std::int32_t sounding;
    std::uint32_t delta;
    std::int32_t note;
    std::int32_t velocity;
    // Holds both data bytes of the bend, the high one sent first: 0x2840 becomes E1 28 40.
    std::int32_t bend;
    const char* bytes;
    std::int32_t soundingAfter;
  };
  // Worked example, the two-byte delta row with bends: 144 is 1 * 128 + 16, so the delta is 81 10.
  // Then 81 39 00 releases 57, 00 E1 28 40 bends, and 00 91 3C 46 strikes 60 with velocity 70.
  // Silence while nothing sounds still writes a note-off, for note 0, so the elapsed ticks are not
  // lost.
  const Row rows[] = {
      {"new note, none sounding, no bends", 1, 0, 48, 57, 80, 0x0040, "30 91 39 50", 57},
      {"silence while 57 sounds, two-byte delta", 1, 57, 144, 0, 0, 0, "81 10 81 39 00", 0},
      {"silence while none sounds", 1, 0, 48, 0, 0, 0, "30 81 00 00", 0},
      {"new note, one sounding, no bends", 1, 57, 48, 60, 70, 0x0040, "30 81 39 00 00 91 3C 46", 60},
      {"new note, none sounding, bends", 0, 0, 48, 60, 70, 0x7F47, "30 E1 7F 47 00 91 3C 46", 60},
      {"new note, one sounding, bends", 0, 57, 96, 60, 70, 0x0040, "60 81 39 00 00 E1 00 40 00 91 3C 46", 60},
      {"new note, one sounding, bends, two-byte delta", 0, 57, 144, 60, 70, 0x2840,
       "81 10 81 39 00 00 E1 28 40 00 91 3C 46", 60},
      {"the same number struck again", 1, 57, 48, 57, 80, 0, "30 81 39 00 00 91 39 50", 57},
      {"two-byte delta, none sounding", 1, 0, 128, 57, 80, 0, "81 00 91 39 50", 57},
      {"any nonzero pitch setting means no bends", -1, 0, 48, 57, 80, 0x7F47, "30 91 39 50", 57},
      {"bends at both ends of the range", 0, 0, 48, 127, 120, 0x7F7F, "30 E1 7F 7F 00 91 7F 78", 127},
      {"velocity 1", 1, 0, 48, 40, 1, 0, "30 91 28 01", 40},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_nPitch = row.pitchSetting;
    // Set for every row because all rows append to one recording, and the row before has left its
    // own note here.
    g_recorder.m_nCurrentNote = row.sounding;
    const std::int32_t countBefore = g_recorder.m_nTrackBytes[kNoteTrack];
    const std::vector<std::uint8_t> before = NoteTrackData();
    WriteNoteEvent(g_recorder, row.delta, row.note, row.velocity, row.bend, m_nPitch == 0);
    const std::vector<std::uint8_t> after = NoteTrackData();
    // Guards the slice below: a track that shrank would put its start beyond the end of the
    // vector.
    ASSERT_GE(after.size(), before.size());
    const std::vector<std::uint8_t> written(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
    EXPECT_EQ(ToHex(written), row.bytes);
    // Every status and data byte is counted: the counter is the chunk length.
    EXPECT_EQ(g_recorder.m_nTrackBytes[kNoteTrack] - countBefore, static_cast<int>(FromHex(row.bytes).size()));
    EXPECT_EQ(g_recorder.m_nCurrentNote, row.soundingAfter);
    // 21 is what the setup wrote there: 7 bytes of tempo, 6 of key signature and 8 of time
    // signature, deltas included.
    EXPECT_EQ(g_recorder.m_nTrackBytes[kConductorTrack], 21) << "the conductor track was touched";
  }
}

// The byte counts of the largest change: 12 with a one-byte delta, 13 with two.
TEST_F(NoteWriterTest, LargestChangeAddsTwelveOrThirteenBytes) {
  m_nPitch = 0;
  // The parts are the delta, 3 bytes of note-off, then 4 each for bend and note-on with their 00
  // deltas. 96 fits in one byte (60), giving 12; 192 needs two (81 40), giving 13.
  for (const auto& [delta, count] : {std::pair<std::uint32_t, int>{96, 12}, {192, 13}}) {
    // The call leaves 60 sounding, so 57 is put back to give both passes the same starting point.
    g_recorder.m_nCurrentNote = 57;
    const std::int32_t before = g_recorder.m_nTrackBytes[kNoteTrack];
    WriteNoteEvent(g_recorder, delta, 60, 70, 0x0040, m_nPitch == 0);
    EXPECT_EQ(g_recorder.m_nTrackBytes[kNoteTrack] - before, count) << "delta " << delta;
  }
}

// A run of changes finished into a file is a sound MIDI file whose notes
// are exactly the changes written.
TEST_F(NoteWriterTest, ChangesMakeASoundFile) {
  m_nPitch = 0;
  // The deltas add up to ticks 48, 144, 192, 240 and 288. Each change ends the note before it, so
  // the spans are 48 to 144, 144 to 192 and 192 to 240; striking 60 again at 192 must give two
  // spans, not one long one.
  WriteNoteEvent(g_recorder, 48, 57, 80, 0x7A40, m_nPitch == 0);
  WriteNoteEvent(g_recorder, 96, 60, 70, 0x0040, m_nPitch == 0);
  WriteNoteEvent(g_recorder, 48, 60, 64, 0x0040, m_nPitch == 0);
  WriteNoteEvent(g_recorder, 48, 0, 0, 0, m_nPitch == 0);
  WriteNoteEvent(g_recorder, 48, 0, 0, 0, m_nPitch == 0);  // a note-off for note 0
  ASSERT_EQ(StopMidiRecord("changes.mid"), 0);             // written directly, not counted by the recorder
  const std::vector<std::uint8_t> file = ReadFileBytes("changes.mid");
  EXPECT_EQ(CheckMidiFile(file, 48), "") << DumpMidiFile(file);
  const std::vector<NoteSpan> notes = ReadNotes(file);
  ASSERT_EQ(notes.size(), 3u) << DumpMidiFile(file);
  EXPECT_EQ(notes[0].m_nNote, 57);
  EXPECT_EQ(notes[0].m_nStartTick, 48);
  EXPECT_EQ(notes[0].m_nEndTick, 144);
  EXPECT_EQ(notes[1].m_nNote, 60);
  EXPECT_EQ(notes[1].m_nEndTick, 192);
  EXPECT_EQ(notes[2].m_nStartTick, 192);
  EXPECT_EQ(notes[2].m_nEndTick, 240);
  EXPECT_EQ(notes[2].m_nVelocity, 64);
}

// The checker itself: it must reject what the library must never write.
std::vector<std::uint8_t> FileWithNoteTrack(const std::string& noteEvents) {
  const std::string header =
      "4D 54 68 64 00 00 00 06 00 01 00 02 00 C0 "
      "4D 54 72 6B 00 00 00 19 00 FF 51 03 09 27 C0 00 FF 59 02 00 00 00 FF 58 04 04 02 18 08 00 FF 2F 00 ";
  std::vector<std::uint8_t> file = FromHex(header);
  const std::vector<std::uint8_t> events = FromHex(noteEvents);
  // The chunk id and the upper three length bytes. The single byte pushed next completes the
  // length, so the events may take at most 255 bytes; more would be cut to the low byte and give a
  // wrong length.
  const std::vector<std::uint8_t> chunk = FromHex("4D 54 72 6B 00 00 00");
  file.insert(file.end(), chunk.begin(), chunk.end());
  file.push_back(static_cast<std::uint8_t>(events.size()));
  file.insert(file.end(), events.begin(), events.end());
  return file;
}

TEST(MidiCheckerTest, AcceptsWhatTheLibraryWrites) {
  const std::vector<std::uint8_t> empty = ReadFileBytes(ZELQMIDI_TEST_DATA "/empty_recording.mid");
  ASSERT_EQ(empty.size(), 62u);
  EXPECT_EQ(CheckMidiFile(empty, 48), "");
  EXPECT_EQ(CheckMidiFile(FileWithNoteTrack("00 C1 00 30 91 39 50 81 10 81 39 00 00 FF 2F 00"), 48), "");
  // Covers a note-off for note 0, a bend at the same tick as its note-on, and a second note-off
  // after the note has ended.
  EXPECT_EQ(CheckMidiFile(FileWithNoteTrack("00 C1 00 30 81 00 00 30 E1 00 40 00 91 3C 46 30 81 3C 00 30 81 3C 00 "
                                            "00 FF 2F 00"),
                          48),
            "");
  const std::string dump = DumpMidiFile(FileWithNoteTrack("00 C1 00 30 91 39 50 81 10 81 39 00 00 FF 2F 00"));
  EXPECT_NE(dump.find("tempo 600000"), std::string::npos) << dump;
  // The note-on is at tick 48 and the note-off 144 later, hence 192.
  EXPECT_NE(dump.find("tick    192  delta   144  81 10 | 81 39 00"), std::string::npos) << dump;
  EXPECT_NE(dump.find("note-on 57 (A4) velocity 80"), std::string::npos) << dump;
}

TEST(MidiCheckerTest, RejectsWhatTheLibraryMustNeverWrite) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* problem;  // a part of the message
  };
  std::vector<std::uint8_t> longerChunk = FileWithNoteTrack("00 C1 00 00 FF 2F 00");
  longerChunk.pop_back();  // the chunk now claims one byte more than the file holds
  // The length field is already set, so the byte added next lies outside the chunk.
  std::vector<std::uint8_t> trailing = FileWithNoteTrack("00 C1 00 00 FF 2F 00");
  trailing.push_back(0);
  std::vector<std::uint8_t> format0 = FileWithNoteTrack("00 C1 00 00 FF 2F 00");
  // The low byte of the format field, which follows the 4-byte id and 4-byte length.
  format0[9] = 0;
  // The expected text ties each file to its own fault. In the running status row, 39 00 follows a
  // delta with no status byte; in the grid row, 2F is 47, one short of 48; in the five-byte row,
  // four bytes in a row have bit 7 set.
  const Row rows[] = {
      {"running status", FileWithNoteTrack("00 C1 00 30 91 39 50 30 39 00 00 FF 2F 00"), "running status"},
      {"note-on with velocity 0", FileWithNoteTrack("00 C1 00 30 91 39 00 00 FF 2F 00"), "velocity 0"},
      {"off the grid", FileWithNoteTrack("00 C1 00 2F 91 39 50 30 81 39 00 00 FF 2F 00"), "not a multiple"},
      {"a note left sounding", FileWithNoteTrack("00 C1 00 30 91 39 50 00 FF 2F 00"), "still sounds"},
      {"a change at the tick before", FileWithNoteTrack("00 C1 00 30 91 39 50 00 81 39 00 00 FF 2F 00"),
       "at the tick of the event before"},
      {"two notes at once", FileWithNoteTrack("00 C1 00 30 91 39 50 30 91 3C 50 30 81 3C 00 00 FF 2F 00"),
       "still sounds"},
      {"a bend alone", FileWithNoteTrack("00 C1 00 30 E1 00 40 00 FF 2F 00"), "pitch bend without"},
      {"a data byte above 7F", FileWithNoteTrack("00 C1 00 30 91 80 50 30 81 00 00 00 FF 2F 00"), "above 7F"},
      {"an event of another channel", FileWithNoteTrack("00 C1 00 30 90 39 50 00 FF 2F 00"), "not one this library"},
      {"a delta of five bytes", FileWithNoteTrack("00 C1 00 81 80 80 80 00 91 39 50 00 FF 2F 00"),
       "longer than 4 bytes"},
      {"no end-of-track", FileWithNoteTrack("00 C1 00 30 81 00 00"), "no end-of-track"},
      {"bytes behind the end-of-track", FileWithNoteTrack("00 C1 00 00 FF 2F 00 30 81 00 00"),
       "behind the end-of-track"},
      {"a chunk length past the end", longerChunk, "runs past the end of the file"},
      {"bytes behind the second chunk", trailing, "behind the second track chunk"},
      {"format 0", format0, "format 1"},
      {"no program change", FileWithNoteTrack("30 91 39 50 30 81 39 00 00 FF 2F 00"), "program change"},
      {"end-of-track late", FileWithNoteTrack("00 C1 00 30 FF 2F 00"), "delta 48, not 0"},
  };
  for (const Row& row : rows) {
    const std::string problem = CheckMidiFile(row.file, 48);
    // An accepted file fails here too, since an empty message contains none of the expected texts.
    EXPECT_NE(problem.find(row.problem), std::string::npos) << row.name << ": got \"" << problem << "\"\n"
                                                            << DumpMidiFile(row.file);
  }
}

}  // namespace
