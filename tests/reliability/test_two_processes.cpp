// Two processes in one working directory share the track file names. While
// one records, its track files are locked: a second recording there is
// refused with "Cannot open track file", and its teardown removes no file of
// the first, which finishes as if alone.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reliability_support.h"
#include "support/midi_checker.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

std::vector<std::string> Melody() {
  std::vector<std::string> lines;
  char line[64];
  for (int cs = 1; cs <= 3000; cs += 2) {
    MelodyLine(cs, line);
    lines.emplace_back(line);
  }
  return lines;
}

int RecordAll(const std::vector<std::string>& lines, const char* midiFileName) {
  if (StartMidiRecord() != 1) return -1;
  for (const std::string& line : lines) {
    if (RecordMidiEvent(line.c_str()) < 0) return -1;
  }
  return StopMidiRecord(midiFileName);
}

// A child that waits for the parent's word before it runs its body.
RunningChild StartWaitingChild(int (&go)[2], const std::function<int()>& body) {
  return StartChild([&go, body] {
    ::close(go[1]);
    char word = 0;
    if (::read(go[0], &word, 1) != 1) return -100;
    return body();
  });
}

class TwoProcesses : public RecorderTest {};

TEST_F(TwoProcesses, SecondRecordingInTheSameDirectoryIsRefused) {
  const std::vector<std::string> lines = Melody();
  const int expectedChanges = RecordAll(lines, "alone.mid");
  ASSERT_GT(expectedChanges, 0);
  const std::vector<std::uint8_t> alone = ReadFileBytes("alone.mid");
  WriteFileBytes("other.log", LogHeader() + lines[0] + "\n");

  struct Intruder {
    const char* what;
    std::function<int()> body;
    int failure;
  } const intruders[] = {
      {"a live recording", [] { return StartMidiRecord(); }, 0},
      {"a log conversion", [] { return LogToMidi("other.log"); }, -1},
  };
  for (const Intruder& intruder : intruders) {
    SCOPED_TRACE(intruder.what);
    Messages().clear();
    // The child is forked before the recording opens, so it shares none of
    // the parent's open files or recorder state: a process of its own.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    RunningChild child = StartWaitingChild(go, intruder.body);
    ::close(go[0]);
    ASSERT_EQ(StartMidiRecord(), 1);
    const std::size_t half = lines.size() / 2;
    for (std::size_t i = 0; i < half; ++i) ASSERT_GE(RecordMidiEvent(lines[i].c_str()), 0);

    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    const ChildOutcome outcome = FinishChild(child);
    ASSERT_TRUE(outcome.m_bExited);
    EXPECT_EQ(outcome.m_nResult, intruder.failure);
    EXPECT_EQ(outcome.m_messages, std::vector<std::string>{"Cannot open track file"});
    EXPECT_EQ(outcome.m_entriesLeft,
              (std::vector<std::string>{"_$out0_.dim", "_$out1_.dim", "alone.mid", "other.log"}));

    EXPECT_TRUE(FileExists("_$out0_.dim") && FileExists("_$out1_.dim"));
    for (std::size_t i = half; i < lines.size(); ++i) ASSERT_GE(RecordMidiEvent(lines[i].c_str()), 0);
    EXPECT_EQ(StopMidiRecord("shared.mid"), expectedChanges);
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(ReadFileBytes("shared.mid"), alone);
    EXPECT_TRUE(NoTrackFilesLeft());
    EXPECT_FALSE(FileExists("other.mid"));
    std::filesystem::remove("shared.mid");
  }

  // Once the first recording is over, the directory is free again.
  const ChildOutcome later = RunInChild([&] { return RecordAll(lines, "later.mid"); });
  ASSERT_TRUE(later.m_bExited);
  EXPECT_EQ(later.m_nResult, expectedChanges);
  EXPECT_EQ(ReadFileBytes("later.mid"), alone);
}

// A lock on the note track alone (another process that opened only that
// file): the setup fails on it, and its teardown removes the conductor file
// it created itself but not the locked one.
TEST_F(TwoProcesses, TeardownRemovesOnlyTrackFilesItCouldLock) {
  const int held = ::open("_$out1_.dim", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);  // a second open file: its lock conflicts even here
  EXPECT_EQ(StartMidiRecord(), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot open track file"});
  EXPECT_EQ(ListWorkingDirectory(), std::vector<std::string>{"_$out1_.dim"});
  ::close(held);

  // Unlocked leftovers are the failed setup's to remove; a directory is not.
  Messages().clear();
  ASSERT_EQ(::mkdir("_$out0_.dim", 0700), 0);
  EXPECT_EQ(StartMidiRecord(), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot open track file"});
  EXPECT_EQ(ListWorkingDirectory(), std::vector<std::string>{"_$out0_.dim"});
}

}  // namespace
