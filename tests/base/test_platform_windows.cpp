// The Windows platform layer on its own: track files held against every
// other open, positioned transfers that leave the position alone, the
// output replaced only when whole, and the log shared with its writer.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/platform.h"

namespace {

// Reads through the stream buffer in binary mode, so carriage returns, 0x1A and zero bytes arrive
// as they are on disk. A file that cannot be opened reads as an empty string, not as an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the file or empties an old one. The stream closes on return, so no handle of the test's
// own is left to collide with the open under test.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs each test inside a fresh directory of its own that is also the current directory, so the
// bare names in the tests resolve there and a listing shows just what the test left.
class WindowsPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the assertion below can fail: TearDown runs even after a fatal failure in SetUp
    // and needs a directory to go back to.
    m_previous = std::filesystem::current_path();
    // The process id keeps runs side by side apart, the test's name keeps the tests of one run
    // apart.
    m_directory = std::filesystem::temp_directory_path() /
                  ("zelqmidi-platform-" + std::to_string(GetCurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a directory of the same name may remain from an earlier run.
    // Without this, create_directories would return false and the assertion would fail.
    std::filesystem::remove_all(m_directory);
    ASSERT_TRUE(std::filesystem::create_directories(m_directory));
    std::filesystem::current_path(m_directory);
  }
  void TearDown() override {
    // Leave the directory first: Windows does not remove one that is a process's current
    // directory.
    std::filesystem::current_path(m_previous);
    std::error_code error;
    // The overload with an error code does not throw, so a file still held cannot end the test
    // program here.
    std::filesystem::remove_all(m_directory, error);
  }

  std::filesystem::path m_directory;
  std::filesystem::path m_previous;
};

TEST_F(WindowsPlatformTest, TrackFileIsCreatedNeverTruncatedAndHeldAgainstEveryOtherOpen) {
  WriteAll("_$out0_.dim", "old bytes");
  FileHandle track = OpenTrackFile("_$out0_.dim");
  ASSERT_TRUE(track.IsOpen());
  char first[3] = {};
  // The first three of the old bytes are still there, so opening neither emptied nor replaced the
  // file.
  ASSERT_TRUE(track.ReadAllAt(first, 3, 0));
  EXPECT_EQ(std::string(first, 3), "old");

  // A second open, here or in another process, is refused at once: the share
  // mode of the first handle admits no reader and no writer.
  EXPECT_FALSE(OpenTrackFile("_$out0_.dim").IsOpen());
  EXPECT_FALSE(OpenLogFile("_$out0_.dim").IsOpen());
  // This call shares reading, writing and deleting, so a refusal can only come from the handle
  // `track` holds.
  EXPECT_EQ(CreateFileA("_$out0_.dim", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // A missing file would give INVALID_HANDLE_VALUE too; the error code tells the two apart.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  // A held file is not free, so another recording's cleanup leaves it.
  RemoveTrackFileIfFree("_$out0_.dim");
  EXPECT_TRUE(std::filesystem::exists("_$out0_.dim"));

  // Its owner removes it by name while still holding it.
  RemoveFile("_$out0_.dim");
  // Windows may keep a deleted file's name until its last handle closes, so the name is looked up
  // only after Close.
  EXPECT_TRUE(track.Close());
  EXPECT_FALSE(std::filesystem::exists("_$out0_.dim"));

  FileHandle created = OpenTrackFile("_$out1_.dim");
  EXPECT_TRUE(created.IsOpen());
  EXPECT_TRUE(std::filesystem::exists("_$out1_.dim"));
}

TEST_F(WindowsPlatformTest, TrackFileRefusesWhatIsNoPlainFile) {
  std::filesystem::create_directory("folder.dim");
  EXPECT_FALSE(OpenTrackFile("folder.dim").IsOpen());
  EXPECT_TRUE(std::filesystem::is_directory("folder.dim"));
  // NUL is a device that can be opened by name, so a successful open alone does not make a track
  // file.
  EXPECT_FALSE(OpenTrackFile("NUL").IsOpen());
  EXPECT_FALSE(OpenTrackFile("missing\\_$out0_.dim").IsOpen());
}

TEST_F(WindowsPlatformTest, TrackFileIsNeverOpenedThroughALink) {
  WriteAll("elsewhere.txt", "someone's file");
  std::error_code error;
  // Creating a symbolic link needs a privilege or a system setting; where that is lacking the test
  // is skipped, not failed.
  std::filesystem::create_symlink("elsewhere.txt", "_$out0_.dim", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  EXPECT_FALSE(OpenTrackFile("_$out0_.dim").IsOpen());
  EXPECT_EQ(ReadAll("elsewhere.txt"), "someone's file");
}

TEST_F(WindowsPlatformTest, FreeTrackFileLeftBehindIsRemoved) {
  WriteAll("_$out1_.dim", "left by a crash");
  RemoveTrackFileIfFree("_$out1_.dim");
  EXPECT_FALSE(std::filesystem::exists("_$out1_.dim"));
  RemoveTrackFileIfFree("_$out1_.dim");  // nothing there: nothing happens
  std::filesystem::create_directory("_$out0_.dim");
  RemoveTrackFileIfFree("_$out0_.dim");
  // The folder is empty and could have been deleted, yet it stays: only files are cleaned up by
  // this name.
  EXPECT_TRUE(std::filesystem::is_directory("_$out0_.dim"));
}

TEST_F(WindowsPlatformTest, PositionedTransfersKeepEveryByteAndLeaveThePosition) {
  FileHandle track = OpenTrackFile("_$out0_.dim");
  ASSERT_TRUE(track.IsOpen());
  // Line feeds and carriage returns are bytes like any other: no text mode.
  const std::string bytes("\x0A\x0D\x0D\x0A\x1A\x00\xFF", 7);
  // Moves the position to 4. The positioned write below puts 7 bytes at offsets 8 to 14 and must
  // not move it.
  ASSERT_TRUE(track.WriteAll("MTrk", 4));
  ASSERT_TRUE(track.WriteAllAt(bytes.data(), bytes.size(), 8));
  ASSERT_TRUE(track.WriteAll("!", 1));  // still at offset 4
  char back[7] = {};
  ASSERT_TRUE(track.ReadAllAt(back, sizeof back, 8));
  EXPECT_EQ(std::string(back, sizeof back), bytes);
  char past[2] = {};
  EXPECT_FALSE(track.ReadAllAt(past, sizeof past, 14));  // one byte is there, not two
  ASSERT_TRUE(track.Close());
  // 15 bytes: "MTrk" at 0 to 3, "!" at 4, the gap at 5 to 7 that was never written and reads as
  // zeros, then the 7 bytes from 8.
  EXPECT_EQ(ReadAll("_$out0_.dim"), std::string("MTrk!\0\0\0", 8) + bytes);
}

TEST_F(WindowsPlatformTest, OutputReplacesTheOldFileOnlyWhenCommitted) {
  WriteAll("take.mid", "older take");
  {
    OutputFile output;
    ASSERT_TRUE(output.Open("take.mid"));
    ASSERT_TRUE(output.WriteAll("\x0A\x0D new", 6));
    // Read while the output is open with its bytes already written: until Commit the name still
    // leads to the old content.
    EXPECT_EQ(ReadAll("take.mid"), "older take");
    output.Discard();
  }
  EXPECT_EQ(ReadAll("take.mid"), "older take");
  {
    OutputFile output;
    ASSERT_TRUE(output.Open("take.mid"));
    ASSERT_TRUE(output.WriteAll("\x0A\x0D new", 6));
  }  // gone without a commit
  EXPECT_EQ(ReadAll("take.mid"), "older take");
  {
    OutputFile output;
    // An absolute path this time, where the two rounds before used a relative one.
    ASSERT_TRUE(output.Open((m_directory / "take.mid").string().c_str()));
    ASSERT_TRUE(output.WriteAll("\x0A\x0D new", 6));
    ASSERT_TRUE(output.Commit());
  }
  EXPECT_EQ(ReadAll("take.mid"), "\x0A\x0D new");
  // Lists the directory after all three rounds, so a temporary file from the discarded, the
  // dropped or the committed output would show up.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"take.mid"}) << "a temporary file was left";
}

TEST_F(WindowsPlatformTest, OutputRefusesNamesThatCannotBeWritten) {
  std::filesystem::create_directory("folder.mid");
  WriteAll("locked.mid", "keep me");
  SetFileAttributesA("locked.mid", FILE_ATTRIBUTE_READONLY);
  // In order: a folder, the same with a trailing separator, a file in a folder that does not
  // exist, a file name ending in a separator, no name, characters Windows forbids in names, and a
  // read-only file.
  const char* const refused[] = {"folder.mid", "folder.mid\\",  "missing\\take.mid", "take.mid\\",
                                 "",           "bad<name>.mid", "locked.mid"};
  for (const char* name : refused) {
    // A new object for each name, so that no refusal can depend on the one before it.
    OutputFile output;
    EXPECT_FALSE(output.Open(name)) << name;
  }
  // Makes the file deletable again for TearDown.
  SetFileAttributesA("locked.mid", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadAll("locked.mid"), "keep me");
}

TEST_F(WindowsPlatformTest, OutputToADeviceIsWrittenInPlace) {
  OutputFile output;
  ASSERT_TRUE(output.Open("NUL"));
  EXPECT_TRUE(output.WriteAll("MThd", 4));
  EXPECT_TRUE(output.Commit());
  // Neither a temporary file nor an ordinary file called NUL was made.
  EXPECT_TRUE(std::filesystem::is_empty(m_directory));
}

TEST_F(WindowsPlatformTest, LogIsReadWhileItsWriterStillHoldsIt) {
  // The writer lets others read but not write. A reader succeeds only if its own share mode in
  // turn admits the writer's access; otherwise its open is a sharing violation.
  const HANDLE writer = CreateFileA("take.log", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "a\r\nb\n", 5, &written, nullptr));
  FileHandle log = OpenLogFile("take.log");
  ASSERT_TRUE(log.IsOpen());
  char bytes[16] = {};
  // All 5 bytes, the carriage return included: line ends are not translated.
  EXPECT_EQ(log.ReadSome(bytes, sizeof bytes), 5);
  EXPECT_EQ(std::string(bytes, 5), "a\r\nb\n");
  EXPECT_EQ(log.ReadSome(bytes, sizeof bytes), 0);
  // Closed only after the reads, so every byte above was read while the writer held the file.
  CloseHandle(writer);

  std::filesystem::create_directory("folder.log");
  EXPECT_FALSE(OpenLogFile("folder.log").IsOpen());
  EXPECT_FALSE(OpenLogFile("missing.log").IsOpen());
  EXPECT_FALSE(OpenLogFile(nullptr).IsOpen());
}

TEST_F(WindowsPlatformTest, HandleKnowsTheNamesOfItsFile) {
  FileHandle track = OpenTrackFile("_$out0_.dim");
  ASSERT_TRUE(track.IsOpen());
  EXPECT_TRUE(track.IsNamedBy("_$out0_.dim"));
  // Full path and other case, yet the same file: names have to be compared by the file they lead
  // to, not by their text.
  EXPECT_TRUE(track.IsNamedBy((m_directory / "_$OUT0_.DIM").string().c_str()));  // names ignore case here
  EXPECT_TRUE(track.IsNamedBy(".\\_$out0_.dim"));
  // No file of this name exists in the test's directory, so a name that leads nowhere counts as no
  // match.
  EXPECT_FALSE(track.IsNamedBy("_$out1_.dim"));
  EXPECT_FALSE(track.IsNamedBy(nullptr));
}

}  // namespace
