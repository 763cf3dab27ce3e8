#include "base/status_messages.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "base/status.h"
#include "midi/track_writer.h"
#include "recorder/recording_setup.h"
#include "support/midi_checker.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

class ErrorReportTest : public RecorderTest {};

constexpr const char* kUnknown = "Unknown error in log file at line %d";

struct MessageCase {
  int code;
  const char* message;  // "%d" stands for the line number
};

const MessageCase kMessageCases[] = {
    {1, "Error in log file at line %d (invalid time?)"},
    {3, "Error in log file at line %d (invalid dB value?)"},
    {5, "Error in log file at line %d (invalid note?)"},
    {7, "Error in log file at line %d (invalid data?)"},
    {9, "Error in log file at line %d (missing separator?)"},
    {11, "Cannot open log file"},
    {17, "Missing start of log info into input file"},
    {21, "Cannot open track file"},
    {23, "Error in MIDI setup dialog (invalid cut-off note?)"},
    {25, "Cannot create or open midi file"},
    {27,
     "An error in time calculation occurred and recording has been stopped\n"
     "The resultant MIDI file might be corrupted"},
    {29, "Error in MIDI setup dialog (invalid tempo?)"},
    {31, "Error in MIDI setup dialog (invalid time signature?)"},
    {33, "Error in MIDI setup dialog (invalid key signature?)"},
    {35, "Error in MIDI setup dialog (invalid instrument?)"},
    {37, "Cannot write midi file"},
    {39, "A MIDI recording is already open"},
    // Not failures, or failures nobody raises: all the same unknown message.
    {0, kUnknown},
    {-1, kUnknown},
    {-27, kUnknown},
    {INT_MIN, kUnknown},
    {2, kUnknown},
    {4, kUnknown},
    {6, kUnknown},
    {8, kUnknown},
    {13, kUnknown},
    {15, kUnknown},
    {19, kUnknown},
    {28, kUnknown},
    {40, kUnknown},
    {41, kUnknown},
    {43, kUnknown},
    {101, kUnknown},
    {INT_MAX, kUnknown},
};

std::string Expand(const char* message, int line) {
  std::string text = message;
  const std::size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(line));
  return text;
}

TEST_F(ErrorReportTest, BuildsTheMessageOfEveryCode) {
  for (const MessageCase& row : kMessageCases) {
    for (int line : {0, 1, 42, -7, INT_MAX, INT_MIN}) {
      SCOPED_TRACE("code " + std::to_string(row.code) + ", line " + std::to_string(line));
      char out[256];
      std::memset(out, 'Z', sizeof out);
      BuildErrorMessage(row.code, line, out, sizeof out);
      EXPECT_EQ(std::string(out), Expand(row.message, line));
    }
  }
}

// Each message is shown once, with the current line counter, under the title
// "Error" (the capturing handler checks the title).
TEST_F(ErrorReportTest, ReportErrorShowsEveryMessageWithTheCurrentLine) {
  for (const MessageCase& row : kMessageCases) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    Messages().clear();
    g_recorder.m_nLine = 42;
    ReportError(row.code);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], Expand(row.message, 42));
    EXPECT_EQ(g_recorder.m_nLine, 42);
  }
}

TEST_F(ErrorReportTest, MessagesAreSingleLinesWithoutFullStop) {
  for (const MessageCase& row : kMessageCases) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    char out[256];
    BuildErrorMessage(row.code, 3, out, sizeof out);
    const std::string text = out;
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), '\n');
    const std::size_t breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(breaks, row.code == kStatusTimeCalculation ? 1u : 0u);
  }
  char out[256];
  BuildErrorMessage(kStatusTimeCalculation, 0, out, sizeof out);
  const std::string text = out;
  const std::string firstLine = text.substr(0, text.find('\n'));
  EXPECT_TRUE(firstLine.ends_with("has been stopped")) << firstLine;
}

// The text is cut to the room given and always ends in a zero.
TEST_F(ErrorReportTest, BuildErrorMessageStaysWithinItsBuffer) {
  char out[16];
  std::memset(out, 'Z', sizeof out);
  BuildErrorMessage(1, 123, out, 8);
  EXPECT_STREQ(out, "Error i");
  EXPECT_EQ(out[8], 'Z');
  std::memset(out, 'Z', sizeof out);
  BuildErrorMessage(21, 0, out, 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(out[1], 'Z');
}

// The teardown comes first: by the time the message shows, the track files
// are closed and removed and the log is closed.
std::vector<std::string> g_stateAtMessage;

void RecordStateAtMessage(const char* title, const char* text) {
  g_stateAtMessage.push_back(std::string(title) + "|" + text + "|" + (IsRecordingOpen(g_recorder) ? "open" : "closed") +
                             "|" + (FileExists(kTrackFileNames[0]) ? "track0" : "") +
                             (FileExists(kTrackFileNames[1]) ? "track1" : "") +
                             (g_recorder.m_logFile.IsOpen() ? "log" : ""));
}

TEST_F(ErrorReportTest, TeardownComesBeforeTheMessage) {
  WriteFileBytes("take.log", "a log\n");
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  ASSERT_TRUE(g_recorder.m_logFile.Open("take.log"));
  g_stateAtMessage.clear();
  SetWarningHandler(RecordStateAtMessage);
  g_recorder.m_nLine = 8;
  ReportError(kStatusInvalidData);
  ASSERT_EQ(g_stateAtMessage.size(), 1u);
  EXPECT_EQ(g_stateAtMessage[0], "Error|Error in log file at line 8 (invalid data?)|closed|");
  EXPECT_FALSE(IsRecordingOpen(g_recorder));
  EXPECT_FALSE(g_recorder.m_trackFile[kNoteTrack].IsOpen());
  EXPECT_FALSE(g_recorder.m_logFile.IsOpen());
  EXPECT_TRUE(NoTrackFilesLeft());
  EXPECT_TRUE(FileExists("take.log"));
}

// Beyond the teardown the report changes nothing: the settings keep their
// values, the line count goes on, and the next recording writes what its
// own lines and those settings give.
TEST_F(ErrorReportTest, ReportChangesNothingButTheFiles) {
  m_nTempo = 120;
  m_ndB = -30;
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(RecordMidiEvent("00:00:00:20 | 440.00 Hz | A4 | 3 | -20"), 0);
  EXPECT_EQ(RecordMidiEvent("00:00:00:40 | 440.00 Hz | A4 | 3 | -20"), 1);

  ReportError(kStatusInvalidNote);

  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Error in log file at line 2 (invalid note?)");
  EXPECT_TRUE(NoTrackFilesLeft());
  EXPECT_EQ(m_nTempo, 120);
  EXPECT_EQ(m_ndB, -30);
  EXPECT_STREQ(m_chLow, "E3");

  // The next recording numbers its lines on from the report's line.
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(RecordMidiEvent("no time stamp"), -1);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1], "Error in log file at line 3 (invalid time?)");

  // And it records afresh with the settings as they stand: tempo 120 is
  // 500000 microseconds a quarter (07 A1 20), a level of -25 dB is above -30.
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(RecordMidiEvent("00:00:00:20 | 440.00 Hz | A4 | 3 | -25"), 0);
  EXPECT_EQ(RecordMidiEvent("00:00:00:40 | 440.00 Hz | A4 | 3 | -25"), 1);
  ASSERT_EQ(StopMidiRecord("next.mid"), 1);
  const std::vector<std::uint8_t> file = ReadFileBytes("next.mid");
  ASSERT_GE(file.size(), 29u);
  EXPECT_EQ(ToHex(std::vector<std::uint8_t>(file.begin() + 22, file.begin() + 29)), "00 FF 51 03 07 A1 20");
  EXPECT_EQ(CheckMidiFile(file, 48), "") << DumpMidiFile(file);
  const std::vector<NoteSpan> notes = ReadNotes(file);
  ASSERT_EQ(notes.size(), 1u) << DumpMidiFile(file);
  EXPECT_EQ(notes[0].m_nNote, 57);
  EXPECT_EQ(notes[0].m_nVelocity, 70);
  EXPECT_EQ(Messages().size(), 2u);
}

// Track files left in the directory by an earlier run are removed by name,
// though no recording is open; a directory of that name is not touched.
TEST_F(ErrorReportTest, TeardownRemovesLeftoverTrackFilesButNoDirectory) {
  WriteFileBytes(kTrackFileNames[0], "left over");
  ASSERT_TRUE(std::filesystem::create_directory(kTrackFileNames[1]));
  ReportError(kStatusCannotOpenTrack);
  EXPECT_FALSE(FileExists(kTrackFileNames[0]));
  EXPECT_TRUE(std::filesystem::is_directory(kTrackFileNames[1]));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Cannot open track file");
}

// Shown without the teardown: the open recording goes on.
TEST_F(ErrorReportTest, ShowStatusMessageLeavesTheRecordingOpen) {
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  ShowStatusMessage(kStatusAlreadyOpen, g_recorder.m_nLine);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "A MIDI recording is already open");
  EXPECT_TRUE(IsRecordingOpen(g_recorder));
  EXPECT_TRUE(FileExists(kTrackFileNames[0]));
  EXPECT_TRUE(FileExists(kTrackFileNames[1]));
}

#if !defined(_WIN32)  // on Windows the default is the message box: tests/windows
// Without a handler the message goes to standard error.
TEST_F(ErrorReportTest, WithoutHandlerTheMessageGoesToStandardError) {
  SetWarningHandler(nullptr);
  ::testing::internal::CaptureStderr();
  ReportError(kStatusCannotOpenLog);
  g_recorder.m_nLine = 5;
  ReportError(kStatusTimeCalculation);
  ReportError(0);
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "Error: Cannot open log file\n"
            "Error: An error in time calculation occurred and recording has been stopped\n"
            "The resultant MIDI file might be corrupted\n"
            "Error: Unknown error in log file at line 5\n");
  EXPECT_TRUE(Messages().empty());
}
#endif

}  // namespace
