#include "midi/track_writer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "base/status.h"
#include "recorder/recording_setup.h"
#include "support/byte_diff.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

class TrackWriterTest : public RecorderTest {};

struct ValueCase {
  const char* name;
  std::uint32_t value;
  int width;  // 0: a variable-length quantity; otherwise big-endian bytes
  bool written;
  const char* bytes;  // what reaches the track; empty for a refusal
};

const ValueCase kValueCases[] = {
    // Variable-length quantities: fewest 7-bit groups, bit 7 set on all but the last.
    {"vlq 0", 0, 0, true, "00"},
    {"vlq 0x7F", 0x7F, 0, true, "7F"},
    {"vlq 0x80", 0x80, 0, true, "81 00"},
    {"vlq 0x2000", 0x2000, 0, true, "C0 00"},
    {"vlq 0x3FFF", 0x3FFF, 0, true, "FF 7F"},
    {"vlq 0x4000", 0x4000, 0, true, "81 80 00"},
    {"vlq 0x1FFFFF", 0x1FFFFF, 0, true, "FF FF 7F"},
    {"vlq 0x200000", 0x200000, 0, true, "81 80 80 00"},
    {"vlq 0x0FFFFFFF", 0x0FFFFFFF, 0, true, "FF FF FF 7F"},
    {"vlq 0x10000000 refused", 0x10000000, 0, false, ""},
    {"vlq 0xFFFFFFFF refused", 0xFFFFFFFF, 0, false, ""},
    // Fixed widths: exactly that many bytes, most significant first.
    {"width 1: 0", 0, 1, true, "00"},
    {"width 1: 255", 255, 1, true, "FF"},
    {"width 1: 256 refused", 256, 1, false, ""},
    {"width 2: 0x1234", 0x1234, 2, true, "12 34"},
    {"width 2: 0xFFFF", 0xFFFF, 2, true, "FF FF"},
    {"width 2: 0x10000 refused", 0x10000, 2, false, ""},
    {"width 3: 600000", 600000, 3, true, "09 27 C0"},
    {"width 3: 0xFFFFFF", 0xFFFFFF, 3, true, "FF FF FF"},
    {"width 3: 0x1000000 refused", 0x1000000, 3, false, ""},
    {"width 4: 0", 0, 4, true, "00 00 00 00"},
    {"width 4: 0x01020304", 0x01020304, 4, true, "01 02 03 04"},
    {"width 4: 0xFFFFFFFF", 0xFFFFFFFF, 4, true, "FF FF FF FF"},
    // Widths outside 0 to 4 are refused whatever the value.
    {"width 5 refused", 1, 5, false, ""},
    {"width -1 refused", 1, -1, false, ""},
    {"width 100 refused", 0, 100, false, ""},
};

// Each row is written into a started recording's track and read back from
// the track file; the counter must rise by exactly the bytes written and the
// other track must stay untouched.
TEST_F(TrackWriterTest, WritesEveryEncodingAndRefusesWhatDoesNotFit) {
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  for (int track : {kNoteTrack, kConductorTrack}) {
    const int other = 1 - track;
    for (const ValueCase& row : kValueCases) {
      SCOPED_TRACE(std::string(row.name) + " on track " + std::to_string(track));
      const std::vector<std::uint8_t> before = TrackEvents(track);
      const std::int32_t otherCount = g_recorder.m_nTrackBytes[other];
      const std::vector<std::uint8_t> expected = FromHex(row.bytes);

      const Track target = TrackOf(g_recorder, track);
      const bool written = row.width == 0 ? WriteVariableLength(target, row.value)
                                          : WriteBigEndian(target, row.value, row.width);
      EXPECT_EQ(written, row.written);

      const std::vector<std::uint8_t> after = TrackEvents(track);
      ASSERT_EQ(after.size(), before.size() + expected.size());
      EXPECT_EQ(g_recorder.m_nTrackBytes[track], static_cast<std::int32_t>(after.size()));
      EXPECT_TRUE(BytesEqual(expected,
                             std::vector<std::uint8_t>(after.begin() + static_cast<long>(before.size()), after.end())));
      EXPECT_EQ(g_recorder.m_nTrackBytes[other], otherCount);
    }
  }
}

TEST_F(TrackWriterTest, DirectBytesAreCounted) {
  ASSERT_EQ(BeginRecording(g_recorder), kStatusRecordingOpen);
  const std::int32_t start = g_recorder.m_nTrackBytes[kNoteTrack];
  WriteTrackBytes(TrackOf(g_recorder, kNoteTrack), 0x91);
  EXPECT_EQ(g_recorder.m_nTrackBytes[kNoteTrack], start + 1);
  WriteTrackBytes(TrackOf(g_recorder, kNoteTrack), 0xFF, 0x2F);
  EXPECT_EQ(g_recorder.m_nTrackBytes[kNoteTrack], start + 3);
  const std::vector<std::uint8_t> events = TrackEvents(kNoteTrack);
  ASSERT_GE(events.size(), 3u);
  EXPECT_TRUE(BytesEqual(FromHex("91 FF 2F"), std::vector<std::uint8_t>(events.end() - 3, events.end())));
}

}  // namespace

namespace {

// Track 0 opens, track 1 cannot (a directory holds its name): 21, with the
// opened track 0 still open for the caller's teardown, which removes it and
// leaves the directory alone.
TEST_F(TrackWriterTest, SecondTrackFailingLeavesFirstOpenForTheTeardown) {
  ASSERT_TRUE(std::filesystem::create_directory(kTrackFileNames[kNoteTrack]));
  EXPECT_EQ(BeginRecording(g_recorder), kStatusCannotOpenTrack);
  EXPECT_TRUE(g_recorder.m_trackFile[kConductorTrack].IsOpen());
  EXPECT_FALSE(g_recorder.m_trackFile[kNoteTrack].IsOpen());
  CloseAndRemoveTrackFiles(g_recorder);
  EXPECT_FALSE(g_recorder.m_trackFile[kConductorTrack].IsOpen());
  EXPECT_FALSE(FileExists(kTrackFileNames[kConductorTrack]));
  EXPECT_TRUE(std::filesystem::is_directory(kTrackFileNames[kNoteTrack]));
}

// Files of those names left by an earlier run are removed even though no
// recording of this process holds them.
TEST_F(TrackWriterTest, CloseAndRemoveTakesLeftoverFilesToo) {
  WriteFileBytes(kTrackFileNames[kConductorTrack], "left over");
  WriteFileBytes(kTrackFileNames[kNoteTrack], "left over");
  CloseAndRemoveTrackFiles(g_recorder);
  EXPECT_TRUE(NoTrackFilesLeft());
}

// While a recording is open, the working directory holds the two track files
// under the names the public header gives (a host may look for them there),
// and nothing else; the finished recording leaves only its MIDI file.
TEST_F(TrackWriterTest, AnOpenRecordingHoldsTheTwoTrackFilesByTheirNames) {
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(WorkingDirectoryEntries(), (std::vector<std::string>{"_$out0_.dim", "_$out1_.dim"}));
  ASSERT_GE(StopMidiRecord("take.mid"), 0);
  EXPECT_EQ(WorkingDirectoryEntries(), std::vector<std::string>{"take.mid"});
}

}  // namespace
