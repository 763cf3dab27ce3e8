#include "log/midi_file_name.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "support/log_line_text.h"
#include "support/midi_checker.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr char kStartLine[] = "00:00:00:00 |  INFO> start of logfile";
const char* const kHeaderLines[] = {"Pitch log",      "Input: line in",    "Step: 10 ms",
                                    "Tuning: 440 Hz", "Threshold: -40 dB", "--------"};

// A log of the six header lines, the start-of-log line and these lines.
std::string LogText(const std::vector<std::string>& lines, const char* lineEnd = "\n", bool finalLineEnd = true) {
  std::vector<std::string> all(std::begin(kHeaderLines), std::end(kHeaderLines));
  all.emplace_back(kStartLine);
  all.insert(all.end(), lines.begin(), lines.end());
  std::string text;
  for (std::size_t i = 0; i < all.size(); ++i) {
    text += all[i];
    if (i + 1 < all.size() || finalLineEnd) text += lineEnd;
  }
  return text;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class LogConversionTest : public RecorderTest {
 protected:
  // Converts and checks what every successful conversion must leave: the
  // result, no message, no track file, a sound MIDI file.
  static std::vector<std::uint8_t> Convert(const std::string& log, const std::string& midi, int expectedResult) {
    EXPECT_EQ(LogToMidi(log.c_str()), expectedResult);
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_TRUE(NoTrackFilesLeft());
    EXPECT_FALSE(IsRecordingOpen(g_recorder));
    EXPECT_FALSE(g_recorder.m_logFile.IsOpen());
    std::vector<std::uint8_t> file = ReadFileBytes(midi);
    EXPECT_EQ(CheckMidiFile(file, 48), "") << DumpMidiFile(file);
    return file;
  }

  // A failed conversion: -1, one message, and nothing but the inputs left.
  static void ExpectFailure(const char* log, const std::string& message) {
    const std::vector<std::string> before = WorkingDirectoryEntries();
    Messages().clear();
    EXPECT_EQ(LogToMidi(log), -1);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], message);
    EXPECT_EQ(WorkingDirectoryEntries(), before) << "the failure left a file behind";
    EXPECT_FALSE(IsRecordingOpen(g_recorder));
    EXPECT_FALSE(g_recorder.m_logFile.IsOpen());
  }

  static void ExpectSameFile(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& expected) {
    EXPECT_EQ(ToHex(got), ToHex(expected)) << "got:\n" << DumpMidiFile(got) << "expected:\n" << DumpMidiFile(expected);
  }
};

// The small log of the worked example: calls 0, 1, 0, 1; A4 at tick 48 and
// its silence at tick 192; the end-of-log line is handed in but not judged.
TEST_F(LogConversionTest, SmallLogGivesTheGoldenFile) {
  const std::vector<std::uint8_t> log = ReadFileBytes(ZELQMIDI_TEST_DATA "/small_log.log");
  WriteFileBytes("small_log.log", std::string(log.begin(), log.end()));
  const std::vector<std::uint8_t> file = Convert("small_log.log", "small_log.mid", 10);
  const std::vector<std::uint8_t> golden = ReadFileBytes(ZELQMIDI_TEST_DATA "/small_log.mid");
  ASSERT_EQ(golden.size(), 71u);
  ExpectSameFile(file, golden);
  EXPECT_EQ(g_recorder.m_nNoteCount, 2);
  EXPECT_EQ(WorkingDirectoryEntries(), (std::vector<std::string>{"small_log.log", "small_log.mid"}));
  EXPECT_EQ(ReadFileBytes("small_log.log"), log);

  // Line ends of carriage return and line feed give the same file.
  WriteFileBytes("crlf.log", WithCrLf(std::string(log.begin(), log.end())));
  ExpectSameFile(Convert("crlf.log", "crlf.mid", 10), golden);
  // So does the log named by its absolute path; the file lands beside it.
  const std::string absolute = m_directory + "/small_log.log";
  std::filesystem::remove("small_log.mid");
  ExpectSameFile(Convert(absolute, m_directory + "/small_log.mid", 10), golden);
}

// A note still sounding when the log ends gets its closing note-off on the
// grid point of the last accepted line.
TEST_F(LogConversionTest, ANoteSoundingAtTheEndIsEnded) {
  WriteFileBytes("end.log",
                 LogText({NoteLine(20, "A4", 3, -20), NoteLine(40, "A4", 4, -20), InfoLine(60, kEndOfLogText)}));
  ExpectSameFile(Convert("end.log", "end.mid", 9), DefaultMidiFile("30 91 39 50 81 10 81 39 00"));
}

// The output name is the log's name cut at its first ".log", then ".mid".
TEST_F(LogConversionTest, OutputNames) {
  struct Row {
    const char* log;
    const char* midi;
  };
  const Row rows[] = {
      {"take.log", "take.mid"},
      {"C:\\logs\\take.log", "C:\\logs\\take.mid"},
      {"take.log.txt", "take.mid"},
      {"C:\\my.logs\\take.log", "C:\\my.mid"},  // the first ".log" counts, in a folder name too
      {"/tmp/x.log/take.log", "/tmp/x.mid"},
      {"take.log.log", "take.mid"},
      {"take", "take.mid"},  // no ".log": ".mid" appended
      {"take.txt", "take.txt.mid"},
      {"take.LOG", "take.LOG.mid"},  // case counts
      {"take.lo", "take.lo.mid"},
      {".log", ".mid"},
      {"", ".mid"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.log);
    char out[300];
    std::memset(out, '#', sizeof out);
    const std::size_t needed = BuildMidiFileName(row.log, out, sizeof out);
    EXPECT_EQ(needed, std::strlen(row.midi));
    EXPECT_STREQ(out, row.midi);

    // Written only when it fits with its zero; never beyond the room given.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(BuildMidiFileName(row.log, out, needed), needed);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(BuildMidiFileName(row.log, out, needed + 1), needed);
    EXPECT_STREQ(out, row.midi);
    EXPECT_EQ(out[needed + 1], '#');
  }
}

TEST_F(LogConversionTest, TheFileIsWrittenUnderTheOutputName) {
  struct Row {
    const char* log;
    const char* midi;
  };
  const Row rows[] = {
      {"take.log.txt", "take.mid"},
      {"take", "take.mid"},
      {"TAKE.LOG", "TAKE.LOG.mid"},
      {"my.logs/take.log", "my.mid"},
  };
  ASSERT_TRUE(std::filesystem::create_directory("my.logs"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.log);
    WriteFileBytes(row.log, LogText({}));
    const std::vector<std::uint8_t> file = Convert(row.log, row.midi, 6);
    EXPECT_EQ(file.size(), 62u);
    std::filesystem::remove(row.midi);
  }
}

// An output name the system refuses (a name component over 255 bytes).
TEST_F(LogConversionTest, AnOutputNameTheSystemRefuses) {
  const std::string log(252, 'a');  // fits; with ".mid" behind it, it does not
  WriteFileBytes(log, LogText({NoteLine(20, "A4", 0, -20)}));
  ExpectFailure(log.c_str(), "Cannot create or open midi file");
  EXPECT_TRUE(FileExists(log));

  // An output name that is taken by a folder.
  WriteFileBytes("take.log", LogText({NoteLine(20, "A4", 0, -20)}));
  ASSERT_TRUE(std::filesystem::create_directory("take.mid"));
  ExpectFailure("take.log", "Cannot create or open midi file");
  EXPECT_TRUE(std::filesystem::is_directory("take.mid"));
}

#if !defined(_WIN32)  // the ANSI file functions take at most MAX_PATH (260) characters, and the host's names are passed
                      // as they are
// Names are never cut: a log deep in folders, its path far over 255
// characters, converts beside itself.
TEST_F(LogConversionTest, ALongPathIsNotCut) {
  std::string folder = ".";
  for (int depth = 0; depth < 6; ++depth) {
    folder += "/" + std::string(60, static_cast<char>('a' + depth));
    ASSERT_TRUE(std::filesystem::create_directory(folder));
  }
  const std::string log = folder + "/take.log";
  ASSERT_GT(log.size(), 300u);
  WriteFileBytes(log, LogText({}));
  EXPECT_EQ(Convert(log, folder + "/take.mid", 6).size(), 62u);
}
#endif

// Line 7 as read must carry "INFO> start of logfile" from offset 15 on.
TEST_F(LogConversionTest, TheSeventhLine) {
  const std::string header = "h1\nh2\nh3\nh4\nh5\nh6\n";
  struct Row {
    const char* name;
    std::string log;
    int result;  // -1: fails with the missing start
  };
  const Row rows[] = {
      {"one blank behind the bar", header + "00:00:00:00 | INFO> start of logfile\n", -1},
      {"a header line of 127 characters", "h1\nh2\n" + std::string(127, 'h') + "\nh4\nh5\nh6\n" + kStartLine + "\n",
       -1},
      {"a header line of 200 characters", std::string(200, 'h') + "\nh2\nh3\nh4\nh5\nh6\n" + kStartLine + "\n", -1},
      {"a header line of 126 characters", "h1\nh2\n" + std::string(126, 'h') + "\nh4\nh5\nh6\n" + kStartLine + "\n", 6},
      {"only the six header lines", header, -1},
      {"three lines", "h1\nh2\nh3\n", -1},
      {"an empty file", "", -1},
      {"a start line cut short", header + "00:00:00:00 |  INFO> start of logfil\n", -1},
      {"lower case", header + "00:00:00:00 |  info> start of logfile\n", -1},
      {"the start line as line 8", header + "\n" + kStartLine + "\n", -1},
      {"the start line without a line end", header + kStartLine, 6},
      {"more text behind it", header + kStartLine + " and more\n", 6},
      {"other characters before offset 15", header + "99:99:99:99 |  INFO> start of logfile\n", 6},
      {"carriage returns", WithCrLf(header) + kStartLine + "\r\n", 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFileBytes("start.log", row.log);
    if (row.result < 0) {
      ExpectFailure("start.log", "Missing start of log info into input file");
      EXPECT_FALSE(FileExists("start.mid"));
    } else {
      Messages().clear();
      Convert("start.log", "start.mid", row.result);
      std::filesystem::remove("start.mid");
    }
  }
}

// A log of the header and the start line alone, with or without a final
// line end, gives the file of an empty recording.
TEST_F(LogConversionTest, AnEmptyLog) {
  const std::vector<std::uint8_t> empty = ReadFileBytes(ZELQMIDI_TEST_DATA "/empty_recording.mid");
  ASSERT_EQ(empty.size(), 62u);
  for (const bool finalLineEnd : {true, false}) {
    SCOPED_TRACE(finalLineEnd ? "with a final line end" : "without a final line end");
    WriteFileBytes("empty.log", LogText({}, "\n", finalLineEnd));
    ExpectSameFile(Convert("empty.log", "empty.mid", 6), empty);
  }
}

// A log without an end-of-log line is read to its end; its last line is
// held and never judged.
TEST_F(LogConversionTest, ALogWithoutItsEndLine) {
  WriteFileBytes("open.log", LogText({NoteLine(20, "A4", 3, -20), NoteLine(40, "C5", 0, -20)}, "\n", false));
  ExpectSameFile(Convert("open.log", "open.mid", 8), DefaultMidiFile("30 91 39 50 60 81 39 00"));
}

// A failing line stops the conversion: one message, numbered by the line
// counter (for a bad time stamp the line before it), and nothing behind.
TEST_F(LogConversionTest, AFailingLineStopsTheConversion) {
  const std::string padded = NoteLine(20, "A4", 3, -20) + std::string(127 - NoteLine(20, "A4", 3, -20).size(), ' ');
  ASSERT_EQ(padded.size(), 127u);
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    const char* message;
  };
  const Row rows[] = {
      {"a blank line",
       {NoteLine(20, "A4", 3, -20), "", NoteLine(40, "A4", 3, -20)},
       "Error in log file at line 8 (invalid time?)"},
      {"a line of 127 characters", {padded, NoteLine(40, "A4", 3, -20)}, "Error in log file at line 8 (invalid time?)"},
      {"a bad time as line 9",
       {"00:00:00:20 | 440.00 Hz | A4 | +3 | -20 |", "00:61:00:00 |  INFO> x"},
       "Error in log file at line 8 (invalid time?)"},
      {"an unknown note, judged",
       {NoteLine(20, "A4", 3, -20), NoteLine(40, "H4", 0, -20), InfoLine(60, "INFO> x")},
       "Error in log file at line 9 (invalid note?)"},
      {"a level above 0 dB, judged",
       {NoteLine(20, "A4", 0, 3), InfoLine(40, "INFO> x")},
       "Error in log file at line 8 (invalid dB value?)"},
      {"an information line without INFO>",
       {InfoLine(20, "nothing"), InfoLine(40, "INFO> x")},
       "Error in log file at line 8 (invalid data?)"},
      {"an information line without a bar",
       {"00:00:00:20  INFO> x", InfoLine(40, "INFO> x")},
       "Error in log file at line 8 (missing separator?)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> lines = row.lines;
    lines.emplace_back("not read: a second failure would show a second message");
    lines.emplace_back(InfoLine(500, kEndOfLogText));
    WriteFileBytes("bad.log", LogText(lines));
    ExpectFailure("bad.log", row.message);
  }
}

// A longer line is read as 127 characters and the rest; a rest with a
// valid time stamp is a line of its own.
TEST_F(LogConversionTest, TheRestOfALongLineIsALineOfItsOwn) {
  const std::string first = NoteLine(20, "A4", 3, -20);
  const std::string longLine = first + std::string(127 - first.size(), ' ') + InfoLine(40, kNoInputText);
  WriteFileBytes("long.log", LogText({longLine, InfoLine(60, "INFO> x"), InfoLine(80, kEndOfLogText)}));
  ExpectSameFile(Convert("long.log", "long.mid", 10), DefaultMidiFile("30 91 39 50 60 81 39 00"));
}

// An end-of-log line with one blank behind the bar does not stop the
// reading, but the parser still takes it as the end of the log: judged, it
// writes the end-of-log note-off.
TEST_F(LogConversionTest, AnEndLineTheReadingDoesNotRecognise) {
  WriteFileBytes("end.log", LogText({
                                NoteLine(20, "A4", 3, -20),
                                "00:00:00:40 | INFO> end of logfile",
                                NoteLine(60, "E4", 0, -30),
                                InfoLine(80, kEndOfLogText),
                                "never read",
                            }));
  ExpectSameFile(Convert("end.log", "end.mid", 10),
                 DefaultMidiFile("30 91 39 50 60 81 39 00 30 81 39 00 00 91 34 3C 30 81 34 00"));
  EXPECT_EQ(g_recorder.m_nNoteCount, 2);
}

// Reading stops behind the end-of-log line; whatever follows is not read.
TEST_F(LogConversionTest, AnEndLineAsLineTwenty) {
  std::vector<std::string> lines(12, NoteLine(1, "A4", 0, -20));  // lines 8 to 19, all held
  lines.push_back(InfoLine(2, kEndOfLogText));                    // line 20
  lines.emplace_back("garbage that would fail");
  lines.emplace_back("99:99:99:99");
  lines.emplace_back(std::string(1000, '\x01'));
  WriteFileBytes("twenty.log", LogText(lines));
  ExpectSameFile(Convert("twenty.log", "twenty.mid", 19), ReadFileBytes(ZELQMIDI_TEST_DATA "/empty_recording.mid"));
}

TEST_F(LogConversionTest, ALogThatCannotBeOpened) {
  ASSERT_TRUE(std::filesystem::create_directory("folder.log"));
  ExpectFailure("folder.log", "Cannot open log file");
  EXPECT_FALSE(FileExists("folder.mid"));
  ExpectFailure("missing.log", "Cannot open log file");
  EXPECT_FALSE(FileExists("missing.log")) << "the conversion created its log";
  EXPECT_FALSE(FileExists("missing.mid"));
  ExpectFailure(nullptr, "Cannot open log file");
  // A log that opens and then fails to read is reported like one that cannot be opened.
  ExpectFailure("/proc/self/mem", "Cannot open log file");
  EXPECT_FALSE(FileExists("/proc/self/mem.mid"));
}

TEST_F(LogConversionTest, ASetupFailureOpensNoLog) {
  WriteFileBytes("take.log", LogText({}));
  std::memcpy(m_chLow, "e3", 3);
  ExpectFailure("take.log", "Error in MIDI setup dialog (invalid cut-off note?)");
  EXPECT_FALSE(FileExists("take.mid"));
}

// Every conversion reads its log from the first line in a fresh state,
// whatever a failed one left behind in the reader.
TEST_F(LogConversionTest, AConversionAfterAFailedOneStartsAFreshReader) {
  std::vector<std::string> lines = {NoteLine(20, "A4", 3, -20), NoteLine(40, "H4", 0, -20), InfoLine(60, "INFO> x")};
  for (int cs = 80; cs < 40000; cs += 20) lines.push_back(NoteLine(cs, "A4", 0, -20));  // well past one buffer
  WriteFileBytes("bad.log", LogText(lines));
  const std::vector<std::uint8_t> log = ReadFileBytes(ZELQMIDI_TEST_DATA "/small_log.log");
  WriteFileBytes("small_log.log", std::string(log.begin(), log.end()));
  const std::vector<std::uint8_t> golden = ReadFileBytes(ZELQMIDI_TEST_DATA "/small_log.mid");

  ExpectFailure("bad.log", "Error in log file at line 9 (invalid note?)");
  Messages().clear();
  ExpectSameFile(Convert("small_log.log", "small_log.mid", 10), golden);

  WriteFileBytes("short.log", "h1\nh2\n");
  ExpectFailure("short.log", "Missing start of log info into input file");
  Messages().clear();
  std::filesystem::remove("small_log.mid");
  ExpectSameFile(Convert("small_log.log", "small_log.mid", 10), golden);
}

// A conversion is refused while a live recording is open, which goes on.
TEST_F(LogConversionTest, RefusedWhileALiveRecordingIsOpen) {
  WriteFileBytes("take.log", LogText({}));
  ASSERT_EQ(StartMidiRecord(), 1);
  ASSERT_EQ(RecordMidiEvent(NoteLine(20, "A4", 3, -20).c_str()), 0);
  EXPECT_EQ(LogToMidi("take.log"), -1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "A MIDI recording is already open");
  EXPECT_FALSE(FileExists("take.mid"));
  EXPECT_EQ(RecordMidiEvent(NoteLine(40, "A4", 5, -21).c_str()), 1);
  EXPECT_EQ(StopMidiRecord("live.mid"), 1);
  const std::vector<std::uint8_t> file = ReadFileBytes("live.mid");
  EXPECT_EQ(CheckMidiFile(file, 48), "") << DumpMidiFile(file);
  ExpectSameFile(file, ReadFileBytes(ZELQMIDI_TEST_DATA "/road_of_one_line.mid"));
}

// The line counter is not reset by a live recording: it numbers on from
// the conversion.
TEST_F(LogConversionTest, ALiveRecordingNumbersOnFromAConversion) {
  WriteFileBytes("take.log", LogText({NoteLine(20, "A4", 3, -20), InfoLine(40, kEndOfLogText)}));
  Convert("take.log", "take.mid", 8);
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(RecordMidiEvent(""), -1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Error in log file at line 9 (invalid time?)");
}

}  // namespace
