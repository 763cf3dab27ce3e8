// What only the Windows build can show: the library's own message box, a
// second process kept out of the track files, line-end bytes in a MIDI file,
// and names with drive letters and backslashes.
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

class WindowsLibraryTest : public RecorderTest {};

// Without a handler the library shows MessageBoxA itself. Wine without a
// display lets it return at once, so the test sees what a user sees after
// pressing OK: the failure value, and nothing left behind.
TEST_F(WindowsLibraryTest, DefaultMessageBoxReturnsAndTheFailureIsComplete) {
  SetWarningHandler(nullptr);
  std::memcpy(m_chLow, "e3", 3);
  EXPECT_EQ(StartMidiRecord(), 0);
  EXPECT_TRUE(NoTrackFilesLeft());
  std::memcpy(m_chLow, "E3", 3);

  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(StopMidiRecord("missing\\take.mid"), -1);
  EXPECT_EQ(LogToMidi("missing.log"), -1);
  EXPECT_TRUE(WorkingDirectoryEntries().empty());
  EXPECT_TRUE(Messages().empty()) << "the capturing handler was not installed";
}

// Runs the second recorder in the working directory; its exit status.
DWORD RunSecondRecorder() {
  char command[MAX_PATH + 2];
  std::snprintf(command, sizeof command, "\"%s\"", ZELQMIDI_SECOND_RECORDER);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start " << ZELQMIDI_SECOND_RECORDER << ": error " << GetLastError();
    return 99;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 99;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

// A second host process that starts a recording in the same folder while this
// one records is refused with 21 and removes nothing of it; this recording
// then ends as if nothing had happened. (A second open inside this process is
// refused by the same share mode, but only another process shows that the
// files are held against the system, not just against this library.)
TEST_F(WindowsLibraryTest, SecondProcessIsKeptOutOfTheTrackFiles) {
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(RunSecondRecorder(), 0u) << "see the second recorder's output above";
  EXPECT_TRUE(FileExists("_$out0_.dim"));
  EXPECT_TRUE(FileExists("_$out1_.dim"));
  EXPECT_EQ(StopMidiRecord("take.mid"), 0);
  EXPECT_EQ(ReadFileBytes("take.mid"), ReadFileBytes(ZELQMIDI_TEST_DATA "/empty_recording.mid"));
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(NoTrackFilesLeft());

  // Once this recording is over, the second process records there too.
  EXPECT_EQ(RunSecondRecorder(), 3u);
  EXPECT_TRUE(NoTrackFilesLeft());
}

// Time signature 10/4, program 13, notes 10 and 13 at velocity 10: the file
// holds 0A and 0D bytes, and "0D 0A" in a row, which any line-end translation
// would change. These are the bytes the Linux library writes.
TEST_F(WindowsLibraryTest, LineEndBytesReachTheFileUntouched) {
  m_nSignNum = 10;
  m_nInstrument = 13;
  m_ndB = -60;
  std::memcpy(m_chLow, "C0", 3);
  ASSERT_EQ(StartMidiRecord(), 1);
  const char* const lines[] = {"00:00:00:15 | 29.14 Hz | A0# | 0 | -55", "00:00:00:30 | 34.65 Hz | C1# | 0 | -55",
                               "00:00:00:45 | 34.65 Hz | C1# | 0 | -55", "00:00:00:60 |  INFO> no input signal",
                               "00:00:00:75 |  INFO> no input signal"};
  for (const char* line : lines) ASSERT_GE(RecordMidiEvent(line), 0) << line;
  ASSERT_EQ(StopMidiRecord("line ends.mid"), 3);
  EXPECT_EQ(ToHex(ReadFileBytes("line ends.mid")),
            "4D 54 68 64 00 00 00 06 00 01 00 02 00 C0 "
            "4D 54 72 6B 00 00 00 19 00 FF 51 03 09 27 C0 00 FF 59 02 00 00 00 FF 58 04 0A 02 18 08 00 FF 2F 00 "
            "4D 54 72 6B 00 00 00 17 00 C1 0D 30 91 0A 0A 30 81 0A 00 00 91 0D 0A 60 81 0D 00 00 FF 2F 00");
}

// Names with a drive and backslashes, as a Windows host gives them: the MIDI
// file goes beside the log under the name cut at the first ".log".
TEST_F(WindowsLibraryTest, LogNamesWithDrivesAndBackslashes) {
  const std::string folder = std::filesystem::current_path().string();  // "C:\users\...\zelqmidi-test-..."
  ASSERT_EQ(folder.substr(1, 2), ":\\");
  const std::vector<std::uint8_t> log = ReadFileBytes(ZELQMIDI_TEST_DATA "/small_log.log");
  const std::vector<std::uint8_t> golden = ReadFileBytes(ZELQMIDI_TEST_DATA "/small_log.mid");
  std::filesystem::create_directory("logs");
  std::filesystem::create_directory("my.logs");
  const std::string text(log.begin(), log.end());
  WriteFileBytes("logs\\take.log", text);
  WriteFileBytes("my.logs\\take.log", text);

  EXPECT_EQ(LogToMidi((folder + "\\logs\\take.log").c_str()), 10);
  EXPECT_EQ(ReadFileBytes(folder + "\\logs\\take.mid"), golden);
  EXPECT_EQ(LogToMidi((folder + "\\my.logs\\take.log").c_str()), 10);
  EXPECT_EQ(ReadFileBytes(folder + "\\my.mid"), golden);
  EXPECT_FALSE(FileExists("my.logs\\take.mid"));
  // Forward slashes, and a name relative to the current folder of a drive.
  std::filesystem::remove("logs\\take.mid");
  EXPECT_EQ(LogToMidi("logs/take.log"), 10);
  EXPECT_EQ(ReadFileBytes("logs\\take.mid"), golden);
  std::filesystem::remove("logs\\take.mid");
  EXPECT_EQ(LogToMidi((folder.substr(0, 2) + "logs\\take.log").c_str()), 10);
  EXPECT_EQ(ReadFileBytes("logs\\take.mid"), golden);
  EXPECT_TRUE(Messages().empty());
}

// The failures a Windows user meets.
TEST_F(WindowsLibraryTest, WindowsFailures) {
  std::filesystem::create_directory("folder.log");
  std::filesystem::create_directory("take.mid");
  struct Case {
    const char* what;
    const char* log;
    const char* message;
  };
  const std::vector<std::uint8_t> log = ReadFileBytes(ZELQMIDI_TEST_DATA "/small_log.log");
  WriteFileBytes("take.log", std::string(log.begin(), log.end()));
  const Case cases[] = {
      {"a log in a missing folder", "missing\\take.log", "Cannot open log file"},
      {"a directory as the log", "folder.log", "Cannot open log file"},
      {"a device as the log", "NUL", "Missing start of log info into input file"},
      {"a directory where the MIDI file goes", "take.log", "Cannot create or open midi file"},
  };
  for (const Case& row : cases) {
    Messages().clear();
    EXPECT_EQ(LogToMidi(row.log), -1) << row.what;
    ASSERT_EQ(Messages().size(), 1u) << row.what;
    EXPECT_EQ(Messages()[0], row.message) << row.what;
    EXPECT_TRUE(NoTrackFilesLeft()) << row.what;
  }
  Messages().clear();
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(StopMidiRecord("missing\\take.mid"), -1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Cannot create or open midi file");
  EXPECT_TRUE(NoTrackFilesLeft());
}

}  // namespace
