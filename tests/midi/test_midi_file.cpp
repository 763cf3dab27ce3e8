#include "midi/midi_file.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "base/status.h"
#if !defined(_WIN32)
#include "midi/file_size_limit.h"
#include "midi/full_device.h"
#endif
#include "midi/track_writer.h"
#include "recorder/recording_setup.h"
#include "support/byte_diff.h"
#include "support/recorder_test.h"

namespace {

class MidiFileTest : public RecorderTest {};

// The golden file itself is a sound file of this library's layout.
TEST_F(MidiFileTest, GoldenEmptyRecordingIsSound) {
  const std::vector<std::uint8_t> golden = ReadGolden("empty_recording.mid");
  ASSERT_EQ(golden.size(), 62u);
  EXPECT_EQ(CheckMidiFile(golden, 48), "");
}

// Setup followed directly by the finishing step: the 62-byte empty recording.
TEST_F(MidiFileTest, EmptyRecordingFromTheRawSteps) {
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  ASSERT_EQ(FinishMidiFile(g_recorder, "empty.mid"), kStatusMidiWritten);
  EXPECT_TRUE(MidiBytesEqual(ReadGolden("empty_recording.mid"), ReadFileBytes("empty.mid")));
  EXPECT_FALSE(IsRecordingOpen(g_recorder));
  EXPECT_FALSE(g_recorder.m_trackFile[kNoteTrack].IsOpen());
  EXPECT_TRUE(NoTrackFilesLeft());
  // The length patch goes through the value writer and is counted too: L + 4.
  EXPECT_EQ(g_recorder.m_nTrackBytes[kConductorTrack], 25 + 4);
  EXPECT_EQ(g_recorder.m_nTrackBytes[kNoteTrack], 7 + 4);
}

// Each chunk's length field equals the bytes from offset 8 to the chunk's end,
// end-of-track included, also when the tracks hold more than the setup wrote.
TEST_F(MidiFileTest, ChunkLengthsCoverEveryEventByte) {
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  for (int i = 0; i < 300; ++i) {
    const Track notes = TrackOf(g_recorder, kNoteTrack);
    WriteVariableLength(notes, 0x30);
    WriteTrackBytes(notes, 0x91);
    WriteBigEndian(notes, 0x39, 1);
    WriteBigEndian(notes, 0x50, 1);
  }
  ASSERT_EQ(FinishMidiFile(g_recorder, "notes.mid"), kStatusMidiWritten);
  const std::vector<std::uint8_t> file = ReadFileBytes("notes.mid");
  ASSERT_EQ(file.size(), 62u + 300 * 4);
  const std::vector<std::uint8_t> golden = ReadGolden("empty_recording.mid");
  EXPECT_TRUE(BytesEqual(std::vector<std::uint8_t>(golden.begin(), golden.begin() + 47),
                         std::vector<std::uint8_t>(file.begin(), file.begin() + 47)));
  const std::size_t noteChunk = 47;
  const std::uint32_t length = (std::uint32_t{file[noteChunk + 4]} << 24) | (std::uint32_t{file[noteChunk + 5]} << 16) |
                               (std::uint32_t{file[noteChunk + 6]} << 8) | file[noteChunk + 7];
  EXPECT_EQ(length, file.size() - noteChunk - 8);
  EXPECT_TRUE(BytesEqual(FromHex("4D 54 72 6B 00 00 04 B7 00 C1 00 30 91 39 50"),
                         std::vector<std::uint8_t>(file.begin() + noteChunk, file.begin() + noteChunk + 15)));
  EXPECT_TRUE(BytesEqual(FromHex("00 FF 2F 00"), std::vector<std::uint8_t>(file.end() - 4, file.end())));
}

// Larger leftovers from an earlier run: only the new chunks reach the output,
// and the track files are removed as usual.
TEST_F(MidiFileTest, LeftoverTrackFilesAreReusedWithoutTheirTail) {
  WriteFileBytes(kTrackFileNames[kConductorTrack], std::string(1000, '\x5A'));
  WriteFileBytes(kTrackFileNames[kNoteTrack], std::string(1000, '\xA5'));
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  ASSERT_EQ(FinishMidiFile(g_recorder, "out.mid"), kStatusMidiWritten);
  EXPECT_TRUE(MidiBytesEqual(ReadGolden("empty_recording.mid"), ReadFileBytes("out.mid")));
  EXPECT_TRUE(NoTrackFilesLeft());
}

TEST_F(MidiFileTest, ExistingOutputIsReplacedInFull) {
  WriteFileBytes("out.mid", std::string(5000, 'x'));
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  ASSERT_EQ(FinishMidiFile(g_recorder, "out.mid"), kStatusMidiWritten);
  EXPECT_TRUE(MidiBytesEqual(ReadGolden("empty_recording.mid"), ReadFileBytes("out.mid")));
}

// 25 before anything is written: the track files stay open, closed off, for
// the caller's teardown.
TEST_F(MidiFileTest, OutputThatCannotBeCreatedLeavesTracksForTheTeardown) {
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  EXPECT_EQ(FinishMidiFile(g_recorder, "missing/folder/out.mid"), kStatusCannotCreateMidi);
  EXPECT_FALSE(FileExists("missing"));
  EXPECT_TRUE(IsRecordingOpen(g_recorder));
  EXPECT_TRUE(FileExists(kTrackFileNames[kConductorTrack]));
  EXPECT_TRUE(FileExists(kTrackFileNames[kNoteTrack]));
  CloseAndRemoveTrackFiles(g_recorder);
  EXPECT_TRUE(NoTrackFilesLeft());
}

TEST_F(MidiFileTest, DirectoryAsOutputCannotBeCreated) {
  ASSERT_TRUE(std::filesystem::create_directory("out.mid"));
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  EXPECT_EQ(FinishMidiFile(g_recorder, "out.mid"), kStatusCannotCreateMidi);
}

#if !defined(_WIN32)  // a device node of its own (mknod) exists only on POSIX
// A device that takes no bytes: the write fails, the step says so (37), and
// the device is not removed like a partial file would be.
TEST_F(MidiFileTest, FullDeviceGivesCannotWriteAndIsLeftAlone) {
  const FullDevice device(m_directory);
  if (!device.IsPrivate()) GTEST_SKIP() << "a private device node needs root; the system's /dev/full is not used";
  ASSERT_TRUE(IsCharacterDevice(device.Path())) << device.Path();
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  EXPECT_EQ(FinishMidiFile(g_recorder, device.Path()), kStatusCannotWriteMidi);
  EXPECT_TRUE(IsCharacterDevice(device.Path())) << device.Path() << " must never be removed";
  EXPECT_TRUE(FullDevice::RestoreSystemDevice()) << "/dev/full was removed";
  CloseAndRemoveTrackFiles(g_recorder);
  EXPECT_TRUE(NoTrackFilesLeft());
}
#endif

#if !defined(_WIN32)  // a file size limit (setrlimit) has no Windows counterpart
// A disk that fills up part way through the output: 37, and the older file
// of that name is still there byte for byte, with no temporary file beside it.
TEST_F(MidiFileTest, FullDiskKeepsTheOlderOutputByteForByte) {
  const std::string older = "an older take";
  WriteFileBytes("out.mid", older);
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  int status = 0;
  {
    FileSizeLimit limit(40);  // the track files stay below 40 bytes, the output does not
    ASSERT_TRUE(limit.IsActive());
    status = FinishMidiFile(g_recorder, "out.mid");
  }
  EXPECT_EQ(status, kStatusCannotWriteMidi);
  EXPECT_EQ(ReadFileBytes("out.mid"), std::vector<std::uint8_t>(older.begin(), older.end()));
  CloseAndRemoveTrackFiles(g_recorder);
  EXPECT_EQ(WorkingDirectoryEntries(), std::vector<std::string>{"out.mid"});
}
#endif

#if !defined(_WIN32)  // a file size limit (setrlimit) has no Windows counterpart
// Without an older file a failed output leaves nothing at all.
TEST_F(MidiFileTest, FullDiskLeavesNoFileWhereNoneWas) {
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  int status = 0;
  {
    FileSizeLimit limit(40);
    ASSERT_TRUE(limit.IsActive());
    status = FinishMidiFile(g_recorder, "out.mid");
  }
  EXPECT_EQ(status, kStatusCannotWriteMidi);
  CloseAndRemoveTrackFiles(g_recorder);
  EXPECT_TRUE(WorkingDirectoryEntries().empty());
}
#endif

#if !defined(_WIN32)  // symbolic links and modes as POSIX has them
// The finished file takes the older one's place: a link stays a link to the
// file it names, and the file keeps its permissions.
TEST_F(MidiFileTest, ReplacedOutputKeepsItsLinkAndPermissions) {
  ASSERT_TRUE(std::filesystem::create_directory("takes"));
  WriteFileBytes("takes/take.mid", "an older take");
  ASSERT_EQ(chmod("takes/take.mid", 0604), 0);
  ASSERT_EQ(symlink("takes/take.mid", "latest.mid"), 0);
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  ASSERT_EQ(FinishMidiFile(g_recorder, "latest.mid"), kStatusMidiWritten);
  struct stat link {};
  ASSERT_EQ(lstat("latest.mid", &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_TRUE(MidiBytesEqual(ReadGolden("empty_recording.mid"), ReadFileBytes("takes/take.mid")));
  struct stat file {};
  ASSERT_EQ(stat("takes/take.mid", &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0604u);
  EXPECT_EQ(WorkingDirectoryEntries(), (std::vector<std::string>{"latest.mid", "takes"}));
}
#endif

#if !defined(_WIN32)  // FIFOs are POSIX
// A FIFO that nobody reads cannot take the file: 25 at once, no waiting.
TEST_F(MidiFileTest, FifoWithoutReaderCannotBeCreated) {
  ASSERT_EQ(mkfifo("out.mid", 0600), 0);
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  EXPECT_EQ(FinishMidiFile(g_recorder, "out.mid"), kStatusCannotCreateMidi);
  EXPECT_TRUE(IsRecordingOpen(g_recorder)) << "the track files stay for the teardown";
  CloseAndRemoveTrackFiles(g_recorder);
  struct stat info {};
  ASSERT_EQ(lstat("out.mid", &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
#endif

#if !defined(_WIN32)  // a file size limit (setrlimit) has no Windows counterpart
// A track that could not be written whole is never passed off as a MIDI file.
TEST_F(MidiFileTest, FailedTrackWriteGivesCannotWrite) {
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  int status = 0;
  {
    FileSizeLimit limit(20);  // below the conductor chunk's 33 bytes
    ASSERT_TRUE(limit.IsActive());
    status = FinishMidiFile(g_recorder, "out.mid");
  }
  EXPECT_EQ(status, kStatusCannotWriteMidi);
  EXPECT_FALSE(FileExists("out.mid"));
  CloseAndRemoveTrackFiles(g_recorder);
  EXPECT_TRUE(NoTrackFilesLeft());
}
#endif

}  // namespace
