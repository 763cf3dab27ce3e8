#include "recorder/event_recorder.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "midi/note_writer.h"
#include "midi/track_writer.h"
#include "support/log_line_text.h"
#include "support/midi_checker.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

struct CallRow {
  std::string line;
  int result;
  const char* written;  // the bytes this call adds to the note track
  std::int32_t totalTicks;
  std::int32_t noteCount;
};

class EventRecorderTest : public RecorderTest {
 protected:
  static int Record(const std::string& line) { return RecordMidiEvent(line.c_str()); }

  // Runs the rows as calls of one live recording, checking after each call
  // the bytes it wrote, the tick position and the count.
  static void RunCalls(const std::vector<CallRow>& rows) {
    std::size_t before = NoteTrackData().size();
    int call = 0;
    for (const CallRow& row : rows) {
      ++call;
      SCOPED_TRACE("call " + std::to_string(call) + ": " + row.line);
      EXPECT_EQ(Record(row.line), row.result);
      const std::vector<std::uint8_t> track = NoteTrackData();
      ASSERT_GE(track.size(), before);
      EXPECT_EQ(ToHex({track.begin() + static_cast<std::ptrdiff_t>(before), track.end()}), row.written);
      before = track.size();
      EXPECT_EQ(g_recorder.m_nTotalTicks, row.totalTicks);
      EXPECT_EQ(g_recorder.m_nNoteCount, row.noteCount);
    }
  }

  // Stops into `name`, checks the file against the strict reader and returns it.
  static std::vector<std::uint8_t> StopInto(const char* name, int expectedCount) {
    EXPECT_EQ(StopMidiRecord(name), expectedCount);
    EXPECT_TRUE(NoTrackFilesLeft());
    std::vector<std::uint8_t> file = ReadFileBytes(name);
    EXPECT_EQ(CheckMidiFile(file, g_recorder.m_nQuantum), "") << DumpMidiFile(file);
    return file;
  }

  static void ExpectSameFile(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& expected) {
    EXPECT_EQ(ToHex(got), ToHex(expected)) << "got:\n" << DumpMidiFile(got) << "expected:\n" << DumpMidiFile(expected);
  }
};

// Lines 20 cs apart: every line is accepted and judged one call later; the
// delta of call 4 spans the same-note result of call 3.
TEST_F(EventRecorderTest, LinesTwentyCentisecondsApart) {
  ASSERT_EQ(StartMidiRecord(), 1);
  RunCalls({
      {NoteLine(20, "A4", 3, -20), 0, "", 0, 0},  // the first result marks the start
      {NoteLine(40, "A4", 5, -21), 1, "30 91 39 50", 48, 1},
      {InfoLine(60, kNoInputText), 0, "", 48, 1},  // line 2 is the same note
      {NoteLine(80, "E4", 0, -30), 1, "81 10 81 39 00", 192, 2},
      {NoteLine(100, "E4", 0, -30), 1, "30 91 34 3C", 240, 3},
  });
  // E4 still sounds: the closing note-off stands on the grid point nearest
  // the last accepted time (100 cs, 320 ticks), and is not counted.
  const std::vector<std::uint8_t> file = StopInto("twenty.mid", 3);
  ExpectSameFile(file, DefaultMidiFile("30 91 39 50 81 10 81 39 00 30 91 34 3C 60 81 34 00"));
}

// Lines 7 cs apart: two of every three are only held, and a judged line is
// placed at the time of the accepted line that opened its window.
TEST_F(EventRecorderTest, LinesSevenCentisecondsApart) {
  ASSERT_EQ(StartMidiRecord(), 1);
  RunCalls({
      {NoteLine(7, "A4", 0, -20), 0, "", 0, 0},
      {NoteLine(14, "A4", 2, -20), 0, "", 0, 0},
      {NoteLine(21, "A4", 1, -20), 0, "", 0, 0},  // line 2 judged: the start
      {NoteLine(28, "A4", 3, -20), 0, "", 0, 0},
      {NoteLine(35, "C5", -5, -25), 0, "", 0, 0},
      {NoteLine(42, "C5", -3, -25), 1, "30 91 3C 46", 48, 1},  // line 5 at 21 cs
      {NoteLine(49, "C5", -2, -25), 0, "", 48, 1},
      {NoteLine(56, "C5", 0, -24), 0, "", 48, 1},
      {NoteLine(63, "C5", 1, -26), 0, "", 48, 1},  // line 8: the same note
      {InfoLine(70, kNoInputText), 0, "", 48, 1},
      {InfoLine(77, kNoInputText), 0, "", 48, 1},
      {InfoLine(84, kNoInputText), 1, "81 10 81 3C 00", 192, 2},  // line 11 at 63 cs
      {InfoLine(91, kNoInputText), 0, "", 192, 2},
      {NoteLine(98, "E4", 0, -30), 0, "", 192, 2},
      {NoteLine(105, "E4", 0, -30), 1, "60 91 34 3C", 288, 3},  // line 14 at 84 cs
  });
  const std::vector<std::uint8_t> file = StopInto("seven.mid", 3);
  ExpectSameFile(file, DefaultMidiFile("30 91 3C 46 81 10 81 3C 00 60 91 34 3C 30 81 34 00"));
}

// A recording that begins on a sounding note: the first judged line only
// marks the start, and the next judged line of that note starts it.
TEST_F(EventRecorderTest, ARecordingThatBeginsOnASoundingNoteKeepsIt) {
  ASSERT_EQ(StartMidiRecord(), 1);
  std::vector<CallRow> rows;
  for (int cs = 1; cs <= 40; ++cs) {
    const bool writes = cs == 30;  // the second accepted line judges line 29 at 15 cs
    rows.push_back({NoteLine(cs, "A4", 0, -20), writes ? 1 : 0, writes ? "30 91 39 50" : "", cs >= 30 ? 48 : 0,
                    cs >= 30 ? 1 : 0});
  }
  RunCalls(rows);
  const std::vector<std::uint8_t> file = StopInto("sounding.mid", 1);
  ExpectSameFile(file, DefaultMidiFile("30 91 39 50 30 81 39 00"));
  const std::vector<NoteSpan> notes = ReadNotes(file);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].m_nStartTick, 48);
  EXPECT_EQ(notes[0].m_nEndTick, 96);
}

// The first judged result writes nothing whatever it is, but the note
// detector keeps what it saw: a silence leaves it silent.
TEST_F(EventRecorderTest, TheFirstResultOnlyMarksTheStart) {
  struct Row {
    const char* name;
    std::string first;  // held inside the first window, judged first
  };
  const Row rows[] = {
      {"a silence", InfoLine(5, kNoInputText)},
      {"the end of the log", InfoLine(5, kEndOfLogText)},
      {"a note", NoteLine(5, "A4", 0, -20)},
      {"the start line", InfoLine(5, "INFO> start of logfile")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (IsRecordingOpen(g_recorder)) CloseAndRemoveTrackFiles(g_recorder);
    ASSERT_EQ(StartMidiRecord(), 1);
    EXPECT_EQ(Record(row.first), 0);
    EXPECT_EQ(Record(InfoLine(15, kNoInputText)), 0);
    EXPECT_EQ(ToHex(NoteTrackData()), "00 C1 00");
    EXPECT_EQ(g_recorder.m_nTotalTicks, 0);
    EXPECT_EQ(g_recorder.m_nNoteCount, 0);
    EXPECT_EQ(g_recorder.m_bFirstEvent, 0);
    EXPECT_EQ(g_recorder.m_nLastPitch, 0);
  }
}

// The first silence of a recording is passed on even though no note has
// sounded: a note-off for note 0, counted.
TEST_F(EventRecorderTest, ASilenceWhileNothingSoundsWritesANoteOffForNoteZero) {
  ASSERT_EQ(StartMidiRecord(), 1);
  RunCalls({
      {InfoLine(20, kNoInputText), 0, "", 0, 0},
      {InfoLine(40, kNoInputText), 1, "30 81 00 00", 48, 1},
      {InfoLine(60, kNoInputText), 0, "", 48, 1},  // silent already
  });
  const std::vector<std::uint8_t> file = StopInto("silence.mid", 1);
  ExpectSameFile(file, DefaultMidiFile("30 81 00 00"));
}

// An end-of-log line that another line follows a window later is judged:
// a note-off for the sounding note that neither counts nor ends it, so the
// next change writes its note-off again.
TEST_F(EventRecorderTest, EndOfLogNoteOff) {
  ASSERT_EQ(StartMidiRecord(), 1);
  RunCalls({
      {NoteLine(20, "A4", 0, -20), 0, "", 0, 0},
      {InfoLine(40, kEndOfLogText), 1, "30 91 39 50", 48, 1},
      {NoteLine(60, "E4", 0, -30), 1, "60 81 39 00", 144, 1},
      {InfoLine(80, "INFO> x"), 1, "30 81 39 00 00 91 34 3C", 192, 2},
  });
  EXPECT_EQ(g_recorder.m_nCurrentNote, 52);
  const std::vector<std::uint8_t> file = StopInto("end.mid", 2);
  ExpectSameFile(file, DefaultMidiFile("30 91 39 50 60 81 39 00 30 81 39 00 00 91 34 3C 30 81 34 00"));
}

TEST_F(EventRecorderTest, EndOfLogWhileNothingSounds) {
  ASSERT_EQ(StartMidiRecord(), 1);
  RunCalls({
      {InfoLine(20, kEndOfLogText), 0, "", 0, 0},
      {InfoLine(40, kEndOfLogText), 1, "30 81 00 00", 48, 0},
      {InfoLine(60, kEndOfLogText), 1, "60 81 00 00", 144, 0},
  });
  StopInto("end-silent.mid", 0);
}

// With pitch bends on, every new note is preceded by its bend at the same
// tick; the setting is read at every note.
TEST_F(EventRecorderTest, PitchBendsBeforeNewNotes) {
  m_nPitch = 0;
  ASSERT_EQ(StartMidiRecord(), 1);
  RunCalls({
      {NoteLine(20, "A4", 3, -20), 0, "", 0, 0},
      {NoteLine(40, "C5", -25, -25), 1, "30 E1 7A 40 00 91 39 50", 48, 1},
      {NoteLine(60, "C5", -25, -25), 1, "60 81 39 00 00 E1 00 38 00 91 3C 46", 144, 2},
  });
  m_nPitch = 1;
  RunCalls({
      {NoteLine(80, "D5", 0, -20), 0, "", 144, 2},
      {InfoLine(100, "INFO> x"), 1, "60 81 3C 00 00 91 3E 50", 240, 3},
  });
  StopInto("bends.mid", 3);
}

// The road of one line with the default settings, against a file built by
// hand: tempo 600000 us, the program change, A4 at tick 48 with velocity 80,
// and its closing note-off on the grid point of the last accepted line.
TEST_F(EventRecorderTest, RoadOfOneLineGivesTheGoldenFile) {
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(Record("00:00:00:20 | 440.00 Hz | A4 | +3 | -20"), 0);
  EXPECT_EQ(Record("00:00:00:40 | 440.00 Hz | A4 | +5 | -21"), 1);
  const std::vector<std::uint8_t> file = StopInto("road.mid", 1);
  const std::vector<std::uint8_t> golden = ReadFileBytes(ZELQMIDI_TEST_DATA "/road_of_one_line.mid");
  ASSERT_EQ(golden.size(), 70u);
  ExpectSameFile(file, golden);
}

// The closing note-off stands one grid step after the note-on when the last
// accepted time gives no later grid point; it follows only a note-on.
TEST_F(EventRecorderTest, ClosingNoteOff) {
  ASSERT_EQ(StartMidiRecord(), 1);
  EndSoundingNote(g_recorder);  // nothing written yet
  EXPECT_EQ(ToHex(NoteTrackData()), "00 C1 00");

  WriteNoteEvent(g_recorder, 48, 57, 80, 0, m_nPitch == 0);
  g_recorder.m_nTotalTicks = 48;
  g_recorder.m_nLastTime = 15;  // 48 ticks: no later grid point
  EndSoundingNote(g_recorder);
  EXPECT_EQ(ToHex(NoteTrackData()), "00 C1 00 30 91 39 50 30 81 39 00");
  EndSoundingNote(g_recorder);  // the note track now ends with a note-off
  EXPECT_EQ(ToHex(NoteTrackData()), "00 C1 00 30 91 39 50 30 81 39 00");
  EXPECT_EQ(g_recorder.m_nNoteCount, 0);
  StopInto("closing.mid", 0);
}

TEST_F(EventRecorderTest, NoClosingNoteOffWhenTheRecordingEndsSilent) {
  ASSERT_EQ(StartMidiRecord(), 1);
  RunCalls({
      {NoteLine(20, "A4", 3, -20), 0, "", 0, 0},
      {InfoLine(40, kNoInputText), 1, "30 91 39 50", 48, 1},
      {InfoLine(60, kNoInputText), 1, "60 81 39 00", 144, 2},
  });
  const std::vector<std::uint8_t> file = StopInto("silent-end.mid", 2);
  ExpectSameFile(file, DefaultMidiFile("30 91 39 50 60 81 39 00"));
}

// A failing line ends the live recording: one message naming the line just
// handed in, -1, no file left behind; the next start is a clean recording.
TEST_F(EventRecorderTest, AFailingLineEndsTheRecording) {
  struct Row {
    const char* name;
    std::vector<std::string> lines;  // behind the two lines that write A4; the last one fails
    const char* message;
  };
  const Row rows[] = {
      {"invalid time", {"00:00:61:00 |  INFO> no input signal"}, "Error in log file at line 3 (invalid time?)"},
      {"empty line", {""}, "Error in log file at line 3 (invalid time?)"},
      {"invalid dB",
       {NoteLine(60, "A4", 0, 1), InfoLine(80, "INFO> x")},
       "Error in log file at line 4 (invalid dB value?)"},
      {"invalid note",
       {NoteLine(60, "H4", 0, -20), InfoLine(80, "INFO> x")},
       "Error in log file at line 4 (invalid note?)"},
      {"invalid data",
       {InfoLine(60, "info> x"), InfoLine(80, "INFO> x")},
       "Error in log file at line 4 (invalid data?)"},
      {"missing separator",
       {"00:00:00:60  INFO> x", InfoLine(80, "INFO> x")},
       "Error in log file at line 4 (missing separator?)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_recorder.m_nLine = 0;
    Messages().clear();
    ASSERT_EQ(StartMidiRecord(), 1);
    ASSERT_EQ(Record(NoteLine(20, "A4", 3, -20)), 0);
    ASSERT_EQ(Record(NoteLine(40, "A4", 5, -21)), 1);
    for (std::size_t i = 0; i + 1 < row.lines.size(); ++i) EXPECT_EQ(Record(row.lines[i]), 0);
    EXPECT_EQ(Record(row.lines.back()), -1);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], row.message);
    EXPECT_FALSE(IsRecordingOpen(g_recorder));
    EXPECT_TRUE(WorkingDirectoryEntries().empty()) << "left behind: " << WorkingDirectoryEntries().front();

    // The ended recording takes no further calls and shows nothing more.
    const int line = g_recorder.m_nLine;
    EXPECT_EQ(Record(NoteLine(100, "A4", 0, -20)), -1);
    EXPECT_EQ(StopMidiRecord("late.mid"), -1);
    EXPECT_EQ(g_recorder.m_nLine, line);
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(WorkingDirectoryEntries().empty());

    // The next recording starts afresh and gives the file of its own lines.
    ASSERT_EQ(StartMidiRecord(), 1);
    EXPECT_EQ(ToHex(NoteTrackData()), "00 C1 00");
    EXPECT_EQ(Record("00:00:00:20 | 440.00 Hz | A4 | +3 | -20"), 0);
    EXPECT_EQ(Record("00:00:00:40 | 440.00 Hz | A4 | +5 | -21"), 1);
    const std::vector<std::uint8_t> file = StopInto("after.mid", 1);
    ExpectSameFile(file, ReadFileBytes(ZELQMIDI_TEST_DATA "/road_of_one_line.mid"));
    std::filesystem::remove("after.mid");
    EXPECT_EQ(Messages().size(), 1u);
  }
}

// A null line is the empty line; a live recording numbers its lines on
// from where the last recording left the count.
TEST_F(EventRecorderTest, ANullLineIsAnInvalidTime) {
  g_recorder.m_nLine = 41;
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(RecordMidiEvent(nullptr), -1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Error in log file at line 42 (invalid time?)");
  EXPECT_TRUE(NoTrackFilesLeft());
}

TEST_F(EventRecorderTest, CallsWithoutAnOpenRecordingDoNothing) {
  EXPECT_EQ(Record(NoteLine(20, "A4", 0, -20)), -1);
  EXPECT_EQ(RecordMidiEvent(nullptr), -1);
  EXPECT_EQ(StopMidiRecord("none.mid"), -1);
  EXPECT_EQ(g_recorder.m_nLine, 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(WorkingDirectoryEntries().empty());
}

// An event that would not lie after the one before it stops the recording
// with the two-line message, and nothing of the event is written.
TEST_F(EventRecorderTest, AnEventAtOrBeforeTheLastOneFails) {
  ASSERT_EQ(StartMidiRecord(), 1);
  ASSERT_EQ(Record(NoteLine(20, "A4", 0, -20)), 0);
  g_recorder.m_nTotalTicks = 480;  // as if an event stood far ahead
  EXPECT_EQ(Record(NoteLine(40, "A4", 0, -20)), -1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0],
            "An error in time calculation occurred and recording has been stopped\n"
            "The resultant MIDI file might be corrupted");
  EXPECT_TRUE(WorkingDirectoryEntries().empty());
}

// A live line longer than 127 characters is taken as its first 127.
TEST_F(EventRecorderTest, LongLinesAreCutTo127Characters) {
  ASSERT_EQ(StartMidiRecord(), 1);
  const std::string longLine = NoteLine(20, "A4", 3, -20) + std::string(300, ' ') + "| tail";
  EXPECT_EQ(Record(longLine), 0);
  EXPECT_EQ(std::string(g_recorder.m_chPrevLine), longLine.substr(0, 127));
  EXPECT_EQ(Record(InfoLine(40, kNoInputText) + std::string(500, '>')), 1);
  EXPECT_EQ(std::strlen(g_recorder.m_chPrevLine), 127u);
  EXPECT_EQ(Record(InfoLine(60, "INFO> x")), 1);  // the cut line still means silence
  StopInto("long.mid", 2);
}

// Long sessions of mixed lines at every kind of spacing, at the tempo
// limits and with bends on and off, always give a file the strict reader
// accepts: events on the grid, one note at a time, every note ended.
TEST_F(EventRecorderTest, MixedSessionsGiveSoundFiles) {
  const char* const names[] = {"C2", "E3", "F3", "A3#", "A4", "A4#", "C5", "G10", "C0"};
  std::mt19937 random(20261222);
  for (const int tempo : {4, 60, 90, 100, 150, 181, 375, 960}) {
    for (const int pitch : {0, 1}) {
      SCOPED_TRACE("tempo " + std::to_string(tempo) + ", pitch setting " + std::to_string(pitch));
      m_nTempo = tempo;
      m_nPitch = pitch;
      ASSERT_EQ(StartMidiRecord(), 1);
      int time = 0;
      int written = 0;
      for (int line = 0; line < 400; ++line) {
        time += static_cast<int>(random() % 41);
        if (time >= 8640000) break;
        std::string text;
        switch (random() % 8) {
          case 0:
            text = InfoLine(time, kNoInputText);
            break;
          case 1:
            text = InfoLine(time, random() % 2 ? kEndOfLogText : "INFO> anything");
            break;
          default:
            text = NoteLine(time, names[random() % std::size(names)], static_cast<int>(random() % 241) - 120,
                            -static_cast<int>(random() % 70));
        }
        const int result = Record(text);
        ASSERT_GE(result, 0) << text << ": " << (Messages().empty() ? "" : Messages().back());
        written += result;
      }
      const int count = StopMidiRecord("mixed.mid");
      EXPECT_GE(count, 0);
      EXPECT_LE(count, written);
      const std::vector<std::uint8_t> file = ReadFileBytes("mixed.mid");
      EXPECT_EQ(CheckMidiFile(file, g_recorder.m_nQuantum), "") << DumpMidiFile(file);
      for (const NoteSpan& note : ReadNotes(file)) EXPECT_GT(note.m_nEndTick, note.m_nStartTick);
      EXPECT_TRUE(NoTrackFilesLeft());
      std::filesystem::remove("mixed.mid");
    }
  }
}

}  // namespace
