#include "midi/midi_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interface/status.h"
#include "midi/byte_diff.h"
#include "midi/file_size_limit.h"
#include "midi/full_device.h"
#include "midi/recorder_state.h"
#include "midi/recording_setup.h"
#include "midi/track_writer.h"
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
  ASSERT_EQ(BeginRecording(), kStatusRecordingOpen);
  ASSERT_EQ(FinishMidiFile("empty.mid"), kStatusMidiWritten);
  EXPECT_TRUE(MidiBytesEqual(ReadGolden("empty_recording.mid"), ReadFileBytes("empty.mid")));
  EXPECT_FALSE(IsRecordingOpen());
  EXPECT_FALSE(g_recorder.m_trackFile[kNoteTrack].IsOpen());
  EXPECT_TRUE(NoTrackFilesLeft());
  // The length patch goes through the value writer and is counted too: L + 4.
  EXPECT_EQ(g_recorder.m_nTrackBytes[kConductorTrack], 25 + 4);
  EXPECT_EQ(g_recorder.m_nTrackBytes[kNoteTrack], 7 + 4);
}

// Each chunk's length field equals the bytes from offset 8 to the chunk's end,
// end-of-track included, also when the tracks hold more than the setup wrote.
TEST_F(MidiFileTest, ChunkLengthsCoverEveryEventByte) {
  ASSERT_EQ(BeginRecording(), kStatusRecordingOpen);
  for (int i = 0; i < 300; ++i) {
    WriteTrackValue(0x30, 0, kNoteTrack);
    WriteTrackBytes(kNoteTrack, 0x91);
    WriteTrackValue(0x39, 1, kNoteTrack);
    WriteTrackValue(0x50, 1, kNoteTrack);
  }
  ASSERT_EQ(FinishMidiFile("notes.mid"), kStatusMidiWritten);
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
  ASSERT_EQ(BeginRecording(), kStatusRecordingOpen);
  ASSERT_EQ(FinishMidiFile("out.mid"), kStatusMidiWritten);
  EXPECT_TRUE(MidiBytesEqual(ReadGolden("empty_recording.mid"), ReadFileBytes("out.mid")));
  EXPECT_TRUE(NoTrackFilesLeft());
}

TEST_F(MidiFileTest, ExistingOutputIsReplacedInFull) {
  WriteFileBytes("out.mid", std::string(5000, 'x'));
  ASSERT_EQ(BeginRecording(), kStatusRecordingOpen);
  ASSERT_EQ(FinishMidiFile("out.mid"), kStatusMidiWritten);
  EXPECT_TRUE(MidiBytesEqual(ReadGolden("empty_recording.mid"), ReadFileBytes("out.mid")));
}

// 25 before anything is written: the track files stay open, closed off, for
// the caller's teardown.
TEST_F(MidiFileTest, OutputThatCannotBeCreatedLeavesTracksForTheTeardown) {
  ASSERT_EQ(BeginRecording(), kStatusRecordingOpen);
  EXPECT_EQ(FinishMidiFile("missing/folder/out.mid"), kStatusCannotCreateMidi);
  EXPECT_FALSE(FileExists("missing"));
  EXPECT_TRUE(IsRecordingOpen());
  EXPECT_TRUE(FileExists(kTrackFileNames[kConductorTrack]));
  EXPECT_TRUE(FileExists(kTrackFileNames[kNoteTrack]));
  CloseAndRemoveTrackFiles();
  EXPECT_TRUE(NoTrackFilesLeft());
}

TEST_F(MidiFileTest, DirectoryAsOutputCannotBeCreated) {
  ASSERT_EQ(mkdir("out.mid", 0700), 0);
  ASSERT_EQ(BeginRecording(), kStatusRecordingOpen);
  EXPECT_EQ(FinishMidiFile("out.mid"), kStatusCannotCreateMidi);
}

// A device that takes no bytes: the write fails, the step says so (37), and
// the device is not removed like a partial file would be.
TEST_F(MidiFileTest, FullDeviceGivesCannotWriteAndIsLeftAlone) {
  const FullDevice device(m_directory);
  ASSERT_TRUE(IsCharacterDevice(device.Path())) << device.Path();
  ASSERT_EQ(BeginRecording(), kStatusRecordingOpen);
  EXPECT_EQ(FinishMidiFile(device.Path()), kStatusCannotWriteMidi);
  EXPECT_TRUE(IsCharacterDevice(device.Path())) << device.Path() << " must never be removed";
  EXPECT_TRUE(FullDevice::RestoreSystemDevice()) << "/dev/full was removed";
  CloseAndRemoveTrackFiles();
  EXPECT_TRUE(NoTrackFilesLeft());
}

// A regular output file that runs out of room part way: 37, and the partial
// file is removed rather than left looking like a MIDI file.
TEST_F(MidiFileTest, PartlyWrittenOutputIsRemoved) {
  WriteFileBytes("out.mid", "an older take");
  ASSERT_EQ(BeginRecording(), kStatusRecordingOpen);
  int status = 0;
  {
    FileSizeLimit limit(40);  // the track files stay below 40 bytes, the output does not
    ASSERT_TRUE(limit.IsActive());
    status = FinishMidiFile("out.mid");
  }
  EXPECT_EQ(status, kStatusCannotWriteMidi);
  EXPECT_FALSE(FileExists("out.mid"));
  CloseAndRemoveTrackFiles();
  EXPECT_TRUE(NoTrackFilesLeft());
}

// A track that could not be written whole is never passed off as a MIDI file.
TEST_F(MidiFileTest, FailedTrackWriteGivesCannotWrite) {
  ASSERT_EQ(BeginRecording(), kStatusRecordingOpen);
  int status = 0;
  {
    FileSizeLimit limit(20);  // below the conductor chunk's 33 bytes
    ASSERT_TRUE(limit.IsActive());
    status = FinishMidiFile("out.mid");
  }
  EXPECT_EQ(status, kStatusCannotWriteMidi);
  EXPECT_FALSE(FileExists("out.mid"));
  CloseAndRemoveTrackFiles();
  EXPECT_TRUE(NoTrackFilesLeft());
}

}  // namespace
