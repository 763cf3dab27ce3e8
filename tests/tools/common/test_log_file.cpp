// The log file that removes itself unless it is kept whole.
#include "tools/zelqmidi/common/log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zelqmidi-log-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_directory = pattern;
    m_path = m_directory + "/take.log";
  }
  void TearDown() override { std::filesystem::remove_all(m_directory); }

  std::string m_directory;
  std::string m_path;
};

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(LogFileTest, KeptFileHoldsEveryLine) {
  std::string error;
  std::unique_ptr<LogFile> log = LogFile::Create(m_path, error);
  ASSERT_TRUE(log) << error;
  log->WriteLine("00:00:00:00 |  INFO> start of logfile");
  log->WriteLine("00:00:00:01 | 220.00 Hz | A4 | +0 | -20");
  EXPECT_TRUE(log->Keep());
  log.reset();
  EXPECT_EQ(ReadText(m_path), "00:00:00:00 |  INFO> start of logfile\n00:00:00:01 | 220.00 Hz | A4 | +0 | -20\n");
}

TEST_F(LogFileTest, DroppedFileIsRemoved) {
  std::string error;
  std::unique_ptr<LogFile> log = LogFile::Create(m_path, error);
  ASSERT_TRUE(log) << error;
  log->WriteLine("00:00:00:00 |  INFO> start of logfile");
  ASSERT_TRUE(std::filesystem::exists(m_path));
  log.reset();
  EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(LogFileTest, FileThatCannotBeCreatedSaysWhy) {
  std::string error;
  EXPECT_FALSE(LogFile::Create(m_directory + "/no/such/folder/take.log", error));
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
