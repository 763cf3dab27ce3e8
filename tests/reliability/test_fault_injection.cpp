// Faults from outside the library: devices, directories where files should
// be, a working directory that is gone, unreadable and vanishing logs, and a
// disk that fills up. Whatever happens, a failure is shown once, nothing of
// the recording is left behind, and a damaged MIDI file is never reported
// as written.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "reliability_support.h"
#include "support/midi_checker.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

const char* const kTrackNames[] = {"_$out0_.dim", "_$out1_.dim"};

// A short melody: two notes and a silence.
const std::vector<std::string> kShortMelody = {NoteLine(20, "A4", 3, -20),    NoteLine(40, "A4", 4, -20),
                                               NoteLine(60, "C5", 0, -20),    InfoLine(80, "no input signal"),
                                               NoteLine(100, "E4", -10, -25), NoteLine(120, "E4", -8, -25)};

// Lines that write a new note on every line: about eight bytes of note track each.
std::vector<std::string> AlternatingNotes(int count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) lines.push_back(NoteLine(20 * (i + 1), i % 2 == 0 ? "A4" : "C5", 0, -20));
  return lines;
}

// A live recording of the lines into the named file; StopMidiRecord's result,
// or -1 when an earlier call failed.
int RecordLive(const std::vector<std::string>& lines, const char* midiFileName) {
  if (StartMidiRecord() != 1) return -1;
  for (const std::string& line : lines) {
    if (RecordMidiEvent(line.c_str()) < 0) return -1;
  }
  return StopMidiRecord(midiFileName);
}

std::string LogOf(const std::vector<std::string>& lines) {
  std::string log = LogHeader();
  for (const std::string& line : lines) log += line + "\n";
  return log + InfoLine(10 * 60 * 100, "end of logfile") + "\n";
}

bool IsCharacterDevice(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISCHR(info.st_mode);
}

bool IsDirectory(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return "[" + text + "]";
}

class FaultInjection : public RecorderTest {};

// --- the output cannot be written ---------------------------------------------

TEST_F(FaultInjection, OutputOnDevFullIsAWriteFailureAndTheDeviceStays) {
  ASSERT_TRUE(IsCharacterDevice("/dev/full"));
  EXPECT_EQ(RecordLive(kShortMelody, "/dev/full"), -1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot write midi file"});
  EXPECT_TRUE(IsCharacterDevice("/dev/full")) << "the device was removed";
  EXPECT_TRUE(NoTrackFilesLeft());
  EXPECT_EQ(ListWorkingDirectory(), std::vector<std::string>{});
}

TEST_F(FaultInjection, ConversionIntoALinkToDevFullFailsAndLeavesTheLink) {
  WriteFileBytes("take.log", LogOf(kShortMelody));
  ASSERT_EQ(::symlink("/dev/full", "take.mid"), 0);
  EXPECT_EQ(LogToMidi("take.log"), -1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot write midi file"});
  EXPECT_TRUE(IsCharacterDevice("/dev/full"));
  EXPECT_EQ(ListWorkingDirectory(), (std::vector<std::string>{"take.log", "take.mid"}));
}

// A MIDI file named like one of the recording's own track files would be
// written over the track it is copied from.
TEST_F(FaultInjection, OutputNamedLikeATrackFileIsNeverReportedAsWritten) {
  for (const char* name : kTrackNames) {
    SCOPED_TRACE(name);
    Messages().clear();
    EXPECT_EQ(RecordLive(kShortMelody, name), -1);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot create or open midi file"});
    EXPECT_EQ(ListWorkingDirectory(), std::vector<std::string>{});
  }
}

// --- the working directory cannot take the track files ---------------------------

TEST_F(FaultInjection, WorkingDirectoryRemovedWhileInUse) {
  ASSERT_EQ(::mkdir("gone", 0700), 0);
  ASSERT_EQ(::chdir("gone"), 0);
  ASSERT_EQ(::rmdir("../gone"), 0);  // even root cannot create files in it now
  EXPECT_EQ(StartMidiRecord(), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot open track file"});
  EXPECT_EQ(StopMidiRecord("take.mid"), -1);  // nothing is open
  const std::string log = m_directory + "/take.log";
  WriteFileBytes(log, LogOf(kShortMelody));
  EXPECT_EQ(LogToMidi(log.c_str()), -1);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Cannot open track file", "Cannot open track file"}));
  EXPECT_FALSE(FileExists(m_directory + "/take.mid"));
  ASSERT_EQ(::chdir(m_directory.c_str()), 0);
  EXPECT_EQ(ListWorkingDirectory(), std::vector<std::string>{"take.log"});
}

TEST_F(FaultInjection, DirectoryInPlaceOfATrackFileIsLeftAlone) {
  for (const char* name : kTrackNames) {
    SCOPED_TRACE(name);
    Messages().clear();
    ASSERT_EQ(::mkdir(name, 0700), 0);
    WriteFileBytes(std::string(name) + "/keep", "someone's file");
    EXPECT_EQ(StartMidiRecord(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot open track file"});
    EXPECT_EQ(ListWorkingDirectory(), std::vector<std::string>{name});
    EXPECT_TRUE(IsDirectory(name));
    EXPECT_TRUE(FileExists(std::string(name) + "/keep"));
    std::filesystem::remove_all(name);
  }
}

// As root a read-only mode stops no write: the leftover is reused like any
// leftover track file, without truncation, and removed at the end.
TEST_F(FaultInjection, LeftoverReadOnlyTrackFileIsReusedAndRemoved) {
  const int cleanResult = RecordLive(kShortMelody, "clean.mid");
  ASSERT_GT(cleanResult, 0);
  const std::vector<std::uint8_t> clean = ReadFileBytes("clean.mid");
  for (const char* name : kTrackNames) {
    SCOPED_TRACE(name);
    Messages().clear();                               // each leftover on its own
    WriteFileBytes(name, std::string(4096, '\xEE'));  // longer than any chunk of this recording
    ASSERT_EQ(::chmod(name, 0444), 0);
    const int result = RecordLive(kShortMelody, "take.mid");
    if (::geteuid() != 0) {
      // Without root the leftover cannot be opened for writing; the failed
      // setup still clears it away, as no recording holds it.
      EXPECT_EQ(result, -1);
      EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot open track file"});
      EXPECT_TRUE(NoTrackFilesLeft());
      continue;
    }
    EXPECT_EQ(result, cleanResult);
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(ReadFileBytes("take.mid"), clean);
    EXPECT_TRUE(NoTrackFilesLeft());
  }
}

// A link planted under a track file's name must not let a recording write
// into the file it points to.
TEST_F(FaultInjection, LinkInPlaceOfATrackFileLeavesItsTargetAlone) {
  const std::string precious = "precious data that is not a track\n";
  WriteFileBytes("precious.txt", precious);
  for (const char* name : kTrackNames) {
    SCOPED_TRACE(name);
    Messages().clear();
    ASSERT_EQ(::symlink("precious.txt", name), 0);
    EXPECT_EQ(StartMidiRecord(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot open track file"});
    const std::vector<std::uint8_t> after = ReadFileBytes("precious.txt");
    EXPECT_EQ(std::string(after.begin(), after.end()), precious);
    // The link holds no lock, so the failed setup clears it away like any leftover.
    EXPECT_EQ(ListWorkingDirectory(), std::vector<std::string>{"precious.txt"});
    std::filesystem::remove(name);
  }
}

// --- the log cannot be read ----------------------------------------------------

TEST_F(FaultInjection, LogThatCannotBeRead) {
  ASSERT_EQ(::mkdir("folder.log", 0700), 0);
  struct Case {
    const char* what;
    std::string log;
  } const cases[] = {
      {"a directory", "folder.log"},
      {"a missing file", "missing.log"},
      // Opens, but every read fails (EIO: nothing is mapped at address 0).
      {"a read error", "/proc/self/mem"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    Messages().clear();
    EXPECT_EQ(LogToMidi(row.log.c_str()), -1);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot open log file"});
    EXPECT_EQ(ListWorkingDirectory(), std::vector<std::string>{"folder.log"});
  }
}

TEST_F(FaultInjection, LogThatVanishesBetweenTwoConversions) {
  WriteFileBytes("take.log", LogOf(kShortMelody));
  ASSERT_EQ(LogToMidi("take.log"), 13);
  const std::vector<std::uint8_t> first = ReadFileBytes("take.mid");
  ASSERT_EQ(CheckMidiFile(first, 48), "");
  std::filesystem::remove("take.log");
  EXPECT_EQ(LogToMidi("take.log"), -1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot open log file"});
  EXPECT_EQ(ReadFileBytes("take.mid"), first) << "the earlier output was touched";
  EXPECT_EQ(ListWorkingDirectory(), std::vector<std::string>{"take.mid"});
}

// A log that arrives through a pipe is read as it comes, like a file.
TEST_F(FaultInjection, LogFromANamedPipeConverts) {
  WriteFileBytes("take.log", LogOf(kShortMelody));
  ASSERT_EQ(LogToMidi("take.log"), 13);
  const std::vector<std::uint8_t> expected = ReadFileBytes("take.mid");
  ASSERT_EQ(::mkfifo("pipe.log", 0600), 0);
  const std::string log = LogOf(kShortMelody);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = ::open("pipe.log", O_WRONLY);
    for (char c : log) {  // byte by byte: every read may deliver a fragment
      if (fd < 0 || ::write(fd, &c, 1) != 1) ::_exit(1);
    }
    ::_exit(0);
  }
  EXPECT_EQ(LogToMidi("pipe.log"), 13);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_EQ(ReadFileBytes("pipe.mid"), expected);
}

// --- the disk fills up ------------------------------------------------------------

// Every file size limit below the size of the finished MIDI file cuts the
// recording somewhere: in the track files or in the output. Each must end in
// a reported write failure with nothing left; from the full size on, the
// file is written exactly as without a limit.
TEST_F(FaultInjection, FileSizeLimitAtEveryByteNeverGivesACorruptFile) {
  const std::vector<std::string> lines = AlternatingNotes(12);
  WriteFileBytes("take.log", LogOf(lines));
  ASSERT_GT(LogToMidi("take.log"), 0);
  const std::vector<std::uint8_t> expectedLog = ReadFileBytes("take.mid");
  std::filesystem::remove("take.mid");
  ASSERT_GE(RecordLive(lines, "live.mid"), 0);
  const std::vector<std::uint8_t> expectedLive = ReadFileBytes("live.mid");
  std::filesystem::remove("live.mid");
  ASSERT_EQ(CheckMidiFile(expectedLive, 48), "");

  struct Way {
    const char* name;
    const char* output;
    const std::vector<std::uint8_t>& expected;
    std::function<int()> run;
  } const ways[] = {
      {"live recording", "live.mid", expectedLive, [&] { return RecordLive(lines, "live.mid"); }},
      {"log conversion", "take.mid", expectedLog, [] { return LogToMidi("take.log"); }},
  };
  for (const Way& way : ways) {
    for (std::size_t limit = 0; limit <= way.expected.size() + 1; ++limit) {
      SCOPED_TRACE(std::string(way.name) + ", limit " + std::to_string(limit) + " bytes");
      const ChildOutcome outcome = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        const rlimit bytes{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &bytes) != 0) return -100;
        return way.run();
      });
      ASSERT_TRUE(outcome.m_bExited);
      if (limit >= way.expected.size()) {
        EXPECT_GE(outcome.m_nResult, 0);
        EXPECT_EQ(outcome.m_messages, std::vector<std::string>{});
        EXPECT_EQ(ReadFileBytes(way.output), way.expected);
      } else {
        EXPECT_EQ(outcome.m_nResult, -1);
        EXPECT_EQ(outcome.m_messages, std::vector<std::string>{"Cannot write midi file"});
        EXPECT_EQ(Joined(outcome.m_entriesLeft), "[take.log]");
      }
      std::filesystem::remove(way.output);
    }
  }
}

// A real disk-full error from a small file system of its own, mounted in a
// private mount namespace of a child so that nothing outlives the test.
TEST_F(FaultInjection, FullFileSystemDuringARecording) {
  ASSERT_EQ(::mkdir("disk", 0700), 0);
  ASSERT_GE(RecordLive(AlternatingNotes(700), "probe.mid"), 0);
  const std::size_t noteTrackBytes = ReadFileBytes("probe.mid").size() - 14 - 33;
  std::filesystem::remove("probe.mid");
  // With 16 KiB (four pages) both tracks of 700 lines fit but the output
  // does not; 3000 lines already overflow the note track.
  ASSERT_GT(noteTrackBytes, 4096u);
  ASSERT_LT(noteTrackBytes, 8192u);
  struct Case {
    const char* what;
    int lines;
  } const cases[] = {{"the note track fills the disk", 3000}, {"the output fills the disk", 700}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const ChildOutcome outcome = RunInChild([&] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", "disk", "tmpfs", 0, "size=16k,mode=0700") != 0 || ::chdir("disk") != 0) {
        return -100;
      }
      return RecordLive(AlternatingNotes(row.lines), "take.mid");
    });
    ASSERT_TRUE(outcome.m_bExited);
    if (outcome.m_nResult == -100) GTEST_SKIP() << "no private tmpfs here (needs root and mount namespaces)";
    EXPECT_EQ(outcome.m_nResult, -1);
    EXPECT_EQ(outcome.m_messages, std::vector<std::string>{"Cannot write midi file"});
    EXPECT_EQ(Joined(outcome.m_entriesLeft), "[]");
  }
}

}  // namespace
