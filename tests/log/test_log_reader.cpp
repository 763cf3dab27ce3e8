#include "log/log_reader.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/recorder_test.h"

namespace {

class LogReaderTest : public RecorderTest {
 protected:
  // Every line as read, up to the end of the file.
  static std::vector<std::string> ReadAll(const std::string& content) {
    WriteFileBytes("log.txt", content);
    auto reader = std::make_unique<LogReader>();
    EXPECT_TRUE(reader->Open("log.txt"));
    return ReadRest(*reader);
  }

  static std::vector<std::string> ReadRest(LogReader& reader) {
    std::vector<std::string> lines;
    char line[kLineChars + 1];
    for (int guard = 0; guard < 100000; ++guard) {
      const ReadResult result = reader.ReadLine(line);
      EXPECT_NE(result, ReadResult::kError);
      if (result != ReadResult::kLine) {
        EXPECT_TRUE(reader.ReachedEnd());
        EXPECT_EQ(reader.ReadLine(line), ReadResult::kEnd) << "a read after the end";
        return lines;
      }
      EXPECT_LE(std::string(line).size(), kLineChars);
      lines.emplace_back(line);
    }
    ADD_FAILURE() << "the reader never came to an end";
    return lines;
  }
};

// A line ends at a line feed, which a carriage return right before it
// joins; a read delivers at most 127 characters, so a longer line comes in
// pieces, and one of exactly 127 leaves an empty line behind it.
TEST_F(LogReaderTest, LinesAsRead) {
  const std::string c127(127, 'a');
  const std::string c126(126, 'b');
  struct Row {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"empty file", "", {}},
      {"one line end", "\n", {""}},
      {"line feeds", "one\ntwo\n", {"one", "two"}},
      {"no final line end", "one\ntwo", {"one", "two"}},
      {"carriage return and line feed", "one\r\ntwo\r\n", {"one", "two"}},
      {"mixed line ends", "one\r\ntwo\nthree", {"one", "two", "three"}},
      {"a lone carriage return is kept", "one\rtwo\n", {"one\rtwo"}},
      {"only the return before the feed goes", "one\r\r\n", {"one\r"}},
      {"a return at the very end is kept", "one\r", {"one\r"}},
      {"blank lines", "\n\n\r\n", {"", "", ""}},
      {"127 and a line feed", c127 + "\n", {c127, ""}},
      {"127 and CR LF", c127 + "\r\n", {c127, ""}},
      {"126 and CR LF", c126 + "\r\n", {c126}},
      {"126 and a lone CR", c126 + "\rx\n", {c126 + "\r", "x"}},
      {"127 and no line end", c127, {c127}},
      {"128", c127 + "z\n", {c127, "z"}},
      {"300 in pieces",
       std::string(300, 'c') + "\nnext\n",
       {std::string(127, 'c'), std::string(127, 'c'), std::string(46, 'c'), "next"}},
      {"254 and a line feed", std::string(254, 'd') + "\n", {std::string(127, 'd'), std::string(127, 'd'), ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadAll(row.content), row.lines);
  }
}

// The reader fills its buffer in blocks; lines and line ends that straddle a
// block boundary come out the same.
TEST_F(LogReaderTest, LinesAcrossBufferBoundaries) {
  for (const std::size_t lead : {std::size_t{65534}, std::size_t{65535}, std::size_t{65536}, std::size_t{131071}}) {
    SCOPED_TRACE("a CR LF after " + std::to_string(lead) + " bytes");
    std::string content;
    std::vector<std::string> expected;
    while (content.size() + 10 < lead) {
      content += "123456789\n";
      expected.emplace_back("123456789");
    }
    const std::string filler(lead - content.size(), 'f');
    content += filler + "\r\nlast";
    expected.push_back(filler);
    expected.emplace_back("last");
    EXPECT_EQ(ReadAll(content), expected);
  }
}

TEST_F(LogReaderTest, OpensOnlyExistingFilesThatAreNoDirectories) {
  auto reader = std::make_unique<LogReader>();
  EXPECT_FALSE(reader->Open("missing.log"));
  EXPECT_FALSE(FileExists("missing.log")) << "opening created the log";
  EXPECT_FALSE(reader->IsOpen());
  ASSERT_TRUE(std::filesystem::create_directory("folder.log"));
  EXPECT_FALSE(reader->Open("folder.log"));
  EXPECT_FALSE(reader->IsOpen());
  EXPECT_FALSE(reader->Open(nullptr));
}

// Opening again starts afresh: nothing of the earlier file, its end or its
// buffered bytes, reaches the next.
TEST_F(LogReaderTest, OpeningAgainStartsAfresh) {
  WriteFileBytes("first.log", "a\nb\nc\n");
  WriteFileBytes("second.log", "x\ny\n");
  auto reader = std::make_unique<LogReader>();
  char line[kLineChars + 1];
  ASSERT_TRUE(reader->Open("first.log"));
  ASSERT_EQ(reader->ReadLine(line), ReadResult::kLine);  // the rest stays buffered
  ASSERT_TRUE(reader->Open("second.log"));
  EXPECT_FALSE(reader->ReachedEnd());
  EXPECT_EQ(ReadRest(*reader), (std::vector<std::string>{"x", "y"}));

  ASSERT_TRUE(reader->Open("first.log"));  // after meeting the end
  EXPECT_FALSE(reader->ReachedEnd());
  EXPECT_EQ(ReadRest(*reader), (std::vector<std::string>{"a", "b", "c"}));
  reader->Close();
  EXPECT_FALSE(reader->IsOpen());
  EXPECT_EQ(reader->ReadLine(line), ReadResult::kEnd);
}

// A file that opens but cannot be read (the process's own memory image
// fails with an I/O error at offset 0) gives a read error, not an end.
TEST_F(LogReaderTest, AReadErrorIsNoEnd) {
  auto reader = std::make_unique<LogReader>();
  if (!reader->Open("/proc/self/mem")) GTEST_SKIP() << "/proc/self/mem cannot be opened here";
  char line[kLineChars + 1];
  EXPECT_EQ(reader->ReadLine(line), ReadResult::kError);
}

}  // namespace
