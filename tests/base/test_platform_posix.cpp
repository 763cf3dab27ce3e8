// The platform layer on POSIX: file handles, the track and log openings, and
// the output that replaces a file only when it is whole.
#include "base/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "midi/file_size_limit.h"
#include "support/recorder_test.h"

namespace {

class PlatformTest : public RecorderTest {
 protected:
  static std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
  }
  static mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }
  // Writes the text through an output and commits it.
  static bool WriteWhole(const char* name, const std::string& text) {
    OutputFile output;
    return output.Open(name) && output.WriteAll(text.data(), text.size()) && output.Commit();
  }
};

TEST_F(PlatformTest, PositionedTransfersLeaveNothingBehindTheirBytes) {
  FileHandle file = OpenTrackFile("track");
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.WriteAllAt("abcdef", 6, 0));
  EXPECT_TRUE(file.WriteAllAt("XY", 2, 2));
  char back[6] = {};
  EXPECT_TRUE(file.ReadAllAt(back, 6, 0));
  EXPECT_EQ(std::string(back, 6), "abXYef");
  EXPECT_FALSE(file.ReadAllAt(back, 6, 1)) << "a short read is no read";
  EXPECT_EQ(file.ReadSome(back, sizeof back), 6) << "the positioned transfers left the position at 0";
  EXPECT_EQ(file.ReadSome(back, sizeof back), 0) << "then the end";
  EXPECT_TRUE(file.IsNamedBy("track"));
  EXPECT_TRUE(file.IsNamedBy("./track"));
  EXPECT_FALSE(file.IsNamedBy("other"));
  FileHandle moved = std::move(file);
  EXPECT_FALSE(file.IsOpen());  // NOLINT(bugprone-use-after-move): a moved-from handle holds nothing
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_TRUE(moved.Close());
  EXPECT_FALSE(moved.WriteAll("a", 1));
  EXPECT_EQ(moved.ReadSome(back, 1), -1);
}

// A track file is a regular file of its own name, held by one opening only.
TEST_F(PlatformTest, TrackFileRefusesLinksFifosAndASecondOpening) {
  FileHandle first = OpenTrackFile("track");
  ASSERT_TRUE(first.IsOpen());
  EXPECT_FALSE(OpenTrackFile("track").IsOpen()) << "the lock keeps a second opening out";
  RemoveTrackFileIfFree("track");
  EXPECT_TRUE(FileExists("track")) << "a held track file is not removed";
  ASSERT_TRUE(first.Close());
  RemoveTrackFileIfFree("track");
  EXPECT_FALSE(FileExists("track"));

  WriteFileBytes("target", "keep");
  ASSERT_EQ(::symlink("target", "link"), 0);
  EXPECT_FALSE(OpenTrackFile("link").IsOpen());
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  EXPECT_FALSE(OpenTrackFile("fifo").IsOpen());
  EXPECT_EQ(ReadText("target"), "keep");
}

TEST_F(PlatformTest, LogOpensReadOnlyAndNeverAFolder) {
  ASSERT_EQ(::mkdir("folder", 0700), 0);
  EXPECT_FALSE(OpenLogFile("folder").IsOpen());
  EXPECT_FALSE(OpenLogFile("missing").IsOpen());
  EXPECT_FALSE(FileExists("missing")) << "never created";
  EXPECT_FALSE(OpenLogFile(nullptr).IsOpen());
  WriteFileBytes("take.log", "line\n");
  FileHandle log = OpenLogFile("take.log");
  ASSERT_TRUE(log.IsOpen());
  EXPECT_FALSE(log.WriteAll("x", 1)) << "read only";
  char text[16];
  EXPECT_EQ(log.ReadSome(text, sizeof text), 5);
}

TEST_F(PlatformTest, NewOutputGetsWhatTheUmaskGivesAndNoTemporaryFileStays) {
  ASSERT_TRUE(WriteWhole("new.txt", "whole"));
  EXPECT_EQ(ReadText("new.txt"), "whole");
  EXPECT_EQ(ModeOf("new.txt") & 0777, 0666 & ~CurrentUmask());
  EXPECT_EQ(WorkingDirectoryEntries(), std::vector<std::string>{"new.txt"});
}

TEST_F(PlatformTest, ExistingOutputIsReplacedAndKeepsItsPermissions) {
  WriteFileBytes("old.txt", "an older take, longer than the new one");
  ASSERT_EQ(::chmod("old.txt", 0640), 0);
  ASSERT_TRUE(WriteWhole("old.txt", "new"));
  EXPECT_EQ(ReadText("old.txt"), "new");
  EXPECT_EQ(ModeOf("old.txt") & 07777, 0640u);
  EXPECT_EQ(WorkingDirectoryEntries(), std::vector<std::string>{"old.txt"});
}

// Until Commit the name holds what it held; a discarded or dropped output
// leaves it byte for byte and removes its temporary file.
TEST_F(PlatformTest, UncommittedOutputLeavesTheOldFileUntouched) {
  WriteFileBytes("old.txt", "an older take");
  {
    OutputFile output;
    ASSERT_TRUE(output.Open("old.txt"));
    ASSERT_TRUE(output.WriteAll("half", 4));
    EXPECT_EQ(ReadText("old.txt"), "an older take");
    output.Discard();
  }
  EXPECT_EQ(ReadText("old.txt"), "an older take");
  {
    OutputFile output;
    ASSERT_TRUE(output.Open("old.txt"));
    ASSERT_TRUE(output.WriteAll("half", 4));
  }
  EXPECT_EQ(ReadText("old.txt"), "an older take");
  EXPECT_EQ(WorkingDirectoryEntries(), std::vector<std::string>{"old.txt"});
}

// A disk that fills up while the output is written: the write fails, and the
// older file and the folder are as they were.
TEST_F(PlatformTest, FullDiskKeepsTheOldFileAndLeavesNoTemporaryFile) {
  WriteFileBytes("old.txt", "an older take");
  const std::string big(4096, 'x');
  {
    FileSizeLimit limit(1024);
    ASSERT_TRUE(limit.IsActive());
    OutputFile output;
    ASSERT_TRUE(output.Open("old.txt"));
    EXPECT_FALSE(output.WriteAll(big.data(), big.size()));
  }
  EXPECT_EQ(ReadText("old.txt"), "an older take");
  EXPECT_EQ(WorkingDirectoryEntries(), std::vector<std::string>{"old.txt"});
}

// A symbolic link is followed: its target is replaced and the link stays a
// link, also a relative link into another folder and a link to a link.
TEST_F(PlatformTest, SymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  ASSERT_EQ(::mkdir("takes", 0700), 0);
  WriteFileBytes("takes/real.txt", "old");
  ASSERT_EQ(::chmod("takes/real.txt", 0600), 0);
  ASSERT_EQ(::symlink("takes/real.txt", "first"), 0);
  ASSERT_EQ(::symlink("first", "second"), 0);
  ASSERT_TRUE(WriteWhole("second", "new"));
  EXPECT_TRUE(S_ISLNK(ModeOf("first")));
  EXPECT_TRUE(S_ISLNK(ModeOf("second")));
  EXPECT_EQ(ReadText("takes/real.txt"), "new");
  EXPECT_EQ(ModeOf("takes/real.txt") & 07777, 0600u);

  // A link whose target does not exist yet: the target is created.
  ASSERT_EQ(::symlink("takes/later.txt", "dangling"), 0);
  ASSERT_TRUE(WriteWhole("dangling", "made"));
  EXPECT_TRUE(S_ISLNK(ModeOf("dangling")));
  EXPECT_EQ(ReadText("takes/later.txt"), "made");

  std::vector<std::string> inFolder;
  for (const auto& entry : std::filesystem::directory_iterator("takes")) inFolder.push_back(entry.path().filename());
  std::sort(inFolder.begin(), inFolder.end());
  EXPECT_EQ(inFolder, (std::vector<std::string>{"later.txt", "real.txt"}));
}

TEST_F(PlatformTest, NamesThatCannotBeWrittenAreRefused) {
  ASSERT_EQ(::mkdir("folder", 0700), 0);
  ASSERT_EQ(::symlink("folder", "link-to-folder"), 0);
  OutputFile output;
  for (const char* name : {"folder", "link-to-folder", "missing/out.txt", "", "out.txt/", "folder/"}) {
    EXPECT_FALSE(output.Open(name)) << '"' << name << '"';
  }
  EXPECT_FALSE(output.Open(nullptr));
  EXPECT_FALSE(output.Open(std::string(5000, 'n').c_str())) << "a name the system refuses";
  EXPECT_FALSE(output.Commit()) << "nothing open";
  EXPECT_EQ(WorkingDirectoryEntries(), (std::vector<std::string>{"folder", "link-to-folder"}));
}

// A file that may not be written is refused as opening it would be, even
// though its folder could take a new file beside it.
TEST_F(PlatformTest, ReadOnlyFileIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  WriteFileBytes("locked.txt", "keep");
  ASSERT_EQ(::chmod("locked.txt", 0444), 0);
  OutputFile output;
  EXPECT_FALSE(output.Open("locked.txt"));
  EXPECT_EQ(ReadText("locked.txt"), "keep");
}

// A folder that takes no new file: a writable file in it is rewritten in
// place, whole, and a write that fails half-way leaves its old content whole.
TEST_F(PlatformTest, WritableFileInAReadOnlyFolderIsRewrittenWholeOrNotAtAll) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  const std::string longer(3000, 'o');
  struct Case {
    const char* what;
    std::string before;
    std::string after;
    bool fails;  // a limit on file sizes stops the write at 4096 bytes
  } cases[] = {
      {"same size", "old", "new", false},
      {"shorter", longer, "new", false},
      {"longer", "old", std::string(200000, 'n'), false},
      {"fails past the old size", longer, std::string(10000, 'n'), true},
      {"fails over a larger old file", std::string(3000, 'a') + std::string(3000, 'b'), std::string(5000, 'n'), true},
  };
  ASSERT_EQ(::mkdir("closed", 0700), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes("closed/take.txt", c.before);
    ASSERT_EQ(::chmod("closed", 0500), 0);
    bool written = false;
    {
      FileSizeLimit limit(c.fails ? 4096 : 1 << 30);
      ASSERT_TRUE(limit.IsActive());
      // In pieces, as the finishing step writes: the old bytes are kept piece by piece.
      OutputFile output;
      written = output.Open("closed/take.txt");
      for (std::size_t at = 0; written && at < c.after.size(); at += 1000) {
        written = output.WriteAll(c.after.data() + at, std::min<std::size_t>(1000, c.after.size() - at));
      }
      written = written && output.Commit();
    }
    ASSERT_EQ(::chmod("closed", 0700), 0);
    EXPECT_EQ(written, !c.fails);
    EXPECT_EQ(ReadText("closed/take.txt"), c.fails ? c.before : c.after);
    EXPECT_EQ(std::filesystem::directory_iterator("closed")->path().filename(), "take.txt");
  }
}

// A FIFO nobody reads is refused at once rather than waited on; one with a
// reader is written in place and stays a FIFO.
TEST_F(PlatformTest, FifoIsWrittenInPlaceOnlyWhileSomeoneReads) {
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  OutputFile output;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(output.Open("pipe"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(output.Open("pipe"));
  EXPECT_TRUE(output.WriteAll("through", 7));
  EXPECT_TRUE(output.Commit());
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got), "through");
  ::close(reader);
  EXPECT_TRUE(S_ISFIFO(ModeOf("pipe")));
  EXPECT_EQ(WorkingDirectoryEntries(), std::vector<std::string>{"pipe"});
}

// A device is written in place and never removed, also when the write fails.
TEST_F(PlatformTest, DeviceIsWrittenInPlaceAndNeverRemoved) {
  if (::mknod("null", S_IFCHR | 0666, makedev(1, 3)) != 0 || ::mknod("full", S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "device nodes need root (and a file system that allows them)";
  }
  const int probe = ::open("null", O_WRONLY | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "device nodes do not work on this file system";
  ::close(probe);
  ASSERT_TRUE(WriteWhole("null", "gone"));
  EXPECT_TRUE(S_ISCHR(ModeOf("null")));
  {
    OutputFile output;
    ASSERT_TRUE(output.Open("full"));
    EXPECT_FALSE(output.WriteAll("x", 1));
    output.Discard();
  }
  EXPECT_TRUE(S_ISCHR(ModeOf("full")));
  EXPECT_EQ(WorkingDirectoryEntries(), (std::vector<std::string>{"full", "null"}));
}

}  // namespace
