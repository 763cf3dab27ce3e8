// The log the command writes line by line: whole at its name or not there at
// all, and never at the cost of what stood at that name.
#include "tools/zelqmidi/common/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kStart = "00:00:00:00 |  INFO> start of logfile";
constexpr const char* kTone = "00:00:00:01 | 220.00 Hz | A4 | +0 | -20";

// The two paths are only names at first; no file stands at either until a test creates it. Both
// lie in a new folder for each test, so leftovers of another run cannot change a result.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char pattern[] = "/tmp/zelqmidi-log-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_directory = pattern;
    m_private = m_directory + "/private.log";
    m_path = m_directory + "/take.log";
  }
  void TearDown() override { std::filesystem::remove_all(m_directory); }

  // Pass null for a log that has no place at the user's name. Tests with a place declare it before
  // the log, so the log is destroyed first.
  std::unique_ptr<LogFile> Create(OutputPlace* place) {
    Made<std::unique_ptr<LogFile>> log = LogFile::Create(m_private, place);
    EXPECT_TRUE(log.Done()) << log.Why();
    return log.Take();
  }

  std::string m_directory;
  std::string m_private;  // the copy in the work directory
  std::string m_path;     // the user's name
};

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST_F(LogFileTest, LogPutInPlaceHoldsEveryLine) {
  OutputPlace place;
  ASSERT_TRUE(place.Prepare(m_path)) << place.Problem();
  std::unique_ptr<LogFile> log = Create(&place);
  log->WriteLine(kStart);
  log->WriteLine(kTone);
  EXPECT_FALSE(std::filesystem::exists(m_path)) << "the name holds the log before it is whole";
  EXPECT_TRUE(log->PutInPlace()) << place.Problem();
  // Destroys the log before the file is read, so the check also covers whatever the destructor
  // does.
  log.reset();
  EXPECT_EQ(ReadText(m_path), std::string(kStart) + "\n" + kTone + "\n");
  EXPECT_FALSE(std::filesystem::exists(m_private)) << "the private copy stays";
}

TEST_F(LogFileTest, DroppedLogLeavesAnOlderFileAsItWas) {
  WriteText(m_path, "an older log\n");
  OutputPlace place;
  ASSERT_TRUE(place.Prepare(m_path)) << place.Problem();
  std::unique_ptr<LogFile> log = Create(&place);
  log->WriteLine(kStart);
  // Dropped without PutInPlace, which must discard the private copy and leave the old text alone.
  log.reset();
  EXPECT_EQ(ReadText(m_path), "an older log\n");
  EXPECT_FALSE(std::filesystem::exists(m_private));
}

TEST_F(LogFileTest, FifoGetsTheLinesAsTheyComeAndStays) {
  ASSERT_EQ(mkfifo(m_path.c_str(), 0600), 0);
  // Without O_NONBLOCK this open would wait for a writer, and none exists yet in this single
  // thread.
  const int reader = open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  OutputPlace place;
  ASSERT_TRUE(place.Prepare(m_path)) << place.Problem();
  ASSERT_TRUE(place.WritesInPlace());
  std::unique_ptr<LogFile> log = Create(&place);
  log->WriteLine(kStart);
  char got[128] = {};
  // Read while the log is still open, which shows that the line was not held back. The expected
  // count is the 37 characters of the line plus its line feed, 38.
  EXPECT_EQ(read(reader, got, sizeof got - 1), static_cast<ssize_t>(std::string(kStart).size() + 1));
  log.reset();  // dropped: the FIFO is not removed
  struct stat status {};
  ASSERT_EQ(lstat(m_path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  close(reader);
}

TEST_F(LogFileTest, KeptLogNeverReplacesAFile) {
  WriteText(m_path, "the user's own log\n");
  std::unique_ptr<LogFile> log = Create(nullptr);
  log->WriteLine(kStart);
  // Each pair is a folder and the name to show for it. The first folder does not exist, so the
  // second is used; take.log is occupied there, so the log becomes take-2.log and is reported as
  // "here/take-2.log".
  const std::string kept = log->KeepAsNewFile({{m_directory + "/missing", "missing"}, {m_directory, "here"}}, "take");
  EXPECT_EQ(kept, "here/take-2.log");
  EXPECT_EQ(ReadText(m_directory + "/take-2.log"), std::string(kStart) + "\n");
  EXPECT_EQ(ReadText(m_path), "the user's own log\n");
}

TEST_F(LogFileTest, PrivateCopyThatCannotBeCreatedSaysWhy) {
  // The parent folders do not exist and are not created, so the reason is the system's own text
  // for a missing path.
  const Made<std::unique_ptr<LogFile>> log = LogFile::Create(m_directory + "/no/such/folder/take.log", nullptr);
  EXPECT_TRUE(log.Result().Failed());
  EXPECT_EQ(log.Why(), "No such file or directory");
}

}  // namespace
