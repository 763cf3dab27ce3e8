#include "midi/track_file.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/library_state.h"
#if !defined(_WIN32)
#include "midi/file_size_limit.h"
#endif
#include "midi/track_writer.h"
#include "support/byte_diff.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

class TrackFileTest : public RecorderTest {
 protected:
  // Track files carry a large buffer; keep them off the stack.
  static std::unique_ptr<TrackFile> NewTrackFile() { return std::make_unique<TrackFile>(); }

  static std::vector<std::uint8_t> ReadBack(TrackFile& file, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    file.Seek(0);
    if (!file.Read(bytes.data(), bytes.size())) return {};
    return bytes;
  }
};

TEST_F(TrackFileTest, CreatesAnAbsentFileAndReadsBackWhatWasWritten) {
  auto file = NewTrackFile();
  ASSERT_TRUE(file->Open("track.dim"));
  EXPECT_TRUE(file->IsOpen());
  EXPECT_TRUE(FileExists("track.dim"));
  for (std::uint8_t byte : {0x4D, 0x54, 0x72, 0x6B}) file->PutByte(byte);
  EXPECT_TRUE(BytesEqual(FromHex("4D 54 72 6B"), ReadBack(*file, 4)));
  EXPECT_TRUE(file->Close());
  EXPECT_FALSE(file->IsOpen());
  EXPECT_TRUE(BytesEqual(FromHex("4D 54 72 6B"), ReadFileBytes("track.dim")));
}

// A file left from an earlier run is written over from offset 0, never truncated.
TEST_F(TrackFileTest, OpensAnExistingFileWithoutTruncatingIt) {
  WriteFileBytes("track.dim", "ABCDEFGHIJ");
  auto file = NewTrackFile();
  ASSERT_TRUE(file->Open("track.dim"));
  file->PutByte('x');
  file->PutByte('y');
  EXPECT_TRUE(file->Close());
  const std::vector<std::uint8_t> bytes = ReadFileBytes("track.dim");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "xyCDEFGHIJ");
}

TEST_F(TrackFileTest, OnePositionServesReadingAndWriting) {
  auto file = NewTrackFile();
  ASSERT_TRUE(file->Open("track.dim"));
  for (std::uint8_t byte : {1, 2, 3, 4, 5, 6}) file->PutByte(byte);
  file->Seek(2);
  file->PutByte(0xAA);  // overwrites offset 2
  std::uint8_t next = 0;
  ASSERT_TRUE(file->Read(&next, 1));  // reads offset 3
  EXPECT_EQ(next, 4);
  file->PutByte(0xBB);  // offset 4
  EXPECT_TRUE(BytesEqual(FromHex("01 02 AA 04 BB 06"), ReadBack(*file, 6)));
}

TEST_F(TrackFileTest, ShortReadIsReported) {
  auto file = NewTrackFile();
  ASSERT_TRUE(file->Open("track.dim"));
  file->PutByte(1);
  file->PutByte(2);
  std::uint8_t bytes[5] = {};
  file->Seek(0);
  EXPECT_FALSE(file->Read(bytes, sizeof bytes));
}

TEST_F(TrackFileTest, DirectoryIsNotOpened) {
  ASSERT_TRUE(std::filesystem::create_directory("track.dim"));
  auto file = NewTrackFile();
  EXPECT_FALSE(file->Open("track.dim"));
  EXPECT_FALSE(file->IsOpen());
}

// Each opening starts afresh: position 0 and no failure carried over.
TEST_F(TrackFileTest, ReopeningStartsAfresh) {
  auto file = NewTrackFile();
  ASSERT_TRUE(file->Open("first.dim"));
  for (int i = 0; i < 100; ++i) file->PutByte(0xEE);
  EXPECT_TRUE(file->Close());
  ASSERT_TRUE(file->Open("second.dim"));
  file->PutByte(0x11);
  EXPECT_FALSE(file->HasFailed());
  EXPECT_TRUE(file->Close());
  EXPECT_TRUE(BytesEqual(FromHex("11"), ReadFileBytes("second.dim")));
  EXPECT_EQ(ReadFileBytes("first.dim").size(), 100u);
}

TEST_F(TrackFileTest, DestroyingAnOpenFileWritesItsPendingBytesAndKeepsIt) {
  {
    auto file = NewTrackFile();
    ASSERT_TRUE(file->Open("track.dim"));
    file->PutByte(0x42);
  }
  EXPECT_TRUE(BytesEqual(FromHex("42"), ReadFileBytes("track.dim")));
}

TEST_F(TrackFileTest, CloseAndRemoveDeletesTheFile) {
  auto file = NewTrackFile();
  ASSERT_TRUE(file->Open("track.dim"));
  file->PutByte(0x42);
  file->CloseAndRemove("track.dim");
  EXPECT_FALSE(file->IsOpen());
  EXPECT_FALSE(FileExists("track.dim"));
}

#if !defined(_WIN32)  // a file size limit (setrlimit) has no Windows counterpart
// A write that the file system refuses is remembered, so that the track is
// never taken for whole.
TEST_F(TrackFileTest, FailedWriteIsRemembered) {
  auto file = NewTrackFile();
  ASSERT_TRUE(file->Open("track.dim"));
  {
    FileSizeLimit limit(4);
    ASSERT_TRUE(limit.IsActive());
    for (int i = 0; i < 16; ++i) file->PutByte(0x55);
    file->Seek(0);  // pushes the pending bytes into the file
  }
  EXPECT_TRUE(file->HasFailed());
  EXPECT_FALSE(file->Close());
}
#endif

// The lock is per opening, so a second opening in this very process is
// refused as well; it is free again once the first one closes.
TEST_F(TrackFileTest, SecondOpeningOfALockedFileIsRefused) {
  auto first = NewTrackFile();
  auto second = NewTrackFile();
  ASSERT_TRUE(first->Open("track.dim"));
  EXPECT_FALSE(second->Open("track.dim"));
  EXPECT_FALSE(second->IsOpen());
  EXPECT_TRUE(first->Close());
  EXPECT_TRUE(second->Open("track.dim"));
}

TEST_F(TrackFileTest, RemoveIfFreeSparesALockedFile) {
  auto holder = NewTrackFile();
  ASSERT_TRUE(holder->Open("held.dim"));
  WriteFileBytes("free.dim", "left over");
  RemoveTrackFileIfFree("held.dim");
  RemoveTrackFileIfFree("free.dim");
  RemoveTrackFileIfFree("absent.dim");
  EXPECT_TRUE(FileExists("held.dim"));
  EXPECT_FALSE(FileExists("free.dim"));
  EXPECT_TRUE(holder->Close());
  RemoveTrackFileIfFree("held.dim");
  EXPECT_FALSE(FileExists("held.dim"));
}

#if !defined(_WIN32)  // fork; on Windows a second process is started in tests/windows
// While a recording is open here, a second process in the same working
// directory cannot start one: it fails with "Cannot open track file" and its
// teardown leaves this recording's track files alone, which then finishes as
// if nothing had happened. The child is forked before the recording starts,
// so it begins idle like a freshly started host.
TEST_F(TrackFileTest, SecondProcessCannotRecordInTheSameDirectory) {
  int go[2];
  int report[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    close(report[0]);
    char signal = 0;
    (void)!read(go[0], &signal, 1);
    Messages().clear();
    const int result = StartMidiRecord();
    std::string text = std::to_string(result) + "|" + std::to_string(Messages().size());
    for (const std::string& message : Messages()) text += "|" + message;
    (void)!write(report[1], text.data(), text.size());
    _exit(0);
  }
  close(go[0]);
  close(report[1]);
  const int started = StartMidiRecord();
  (void)!write(go[1], "g", 1);
  close(go[1]);
  std::string childReport;
  char buffer[256];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) childReport.append(buffer, got);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(started, 1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(childReport, "0|1|Cannot open track file");
  EXPECT_TRUE(FileExists(kTrackFileNames[kConductorTrack]));
  EXPECT_TRUE(FileExists(kTrackFileNames[kNoteTrack]));
  EXPECT_TRUE(Messages().empty());

  EXPECT_EQ(StopMidiRecord("out.mid"), 0);
  EXPECT_TRUE(MidiBytesEqual(ReadGolden("empty_recording.mid"), ReadFileBytes("out.mid")));
  EXPECT_TRUE(NoTrackFilesLeft());
}
#endif

}  // namespace
