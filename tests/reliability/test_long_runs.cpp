// Long runs: a whole day of log, a million live lines, a thousand recordings
// in a row. Memory stays flat (track data lives in the track files, never in
// memory, until the final chunk buffer), and nothing leaks: no descriptor,
// no heap block (LeakSanitizer checks the sanitizer build at exit).
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reliability_support.h"
#include "support/midi_checker.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELQMIDI_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELQMIDI_UNDER_ASAN 1
#endif
#endif

namespace {

constexpr int kCsPerDay = 24 * 60 * 60 * 100;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes a log of the minute-periodic melody with a line every centisecond
// from 00:00:00:01 up to (not including) `endCs`, where the end-of-log line
// stands. Returns the number of lines behind the start-of-log line.
long long WriteMelodyLog(const char* name, int endCs) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  std::vector<char> buffer;
  buffer.reserve(4 << 20);
  const std::string header = LogHeader();
  buffer.insert(buffer.end(), header.begin(), header.end());
  bool written = true;
  auto drain = [&] {
    std::size_t done = 0;
    while (written && done < buffer.size()) {
      const ssize_t count = ::write(fd, buffer.data() + done, buffer.size() - done);
      written = count > 0;
      done += written ? static_cast<std::size_t>(count) : 0;
    }
    buffer.clear();
  };
  char line[64];
  long long lines = 0;
  for (int cs = 1; cs < endCs; ++cs, ++lines) {
    const std::size_t length = MelodyLine(cs, line);
    line[length] = '\n';
    buffer.insert(buffer.end(), line, line + length + 1);
    if (buffer.size() > (4 << 20) - 128) drain();
  }
  const std::string end = InfoLine(endCs, "end of logfile") + "\n";
  buffer.insert(buffer.end(), end.begin(), end.end());
  drain();
  if (::close(fd) != 0 || !written) return -1;
  return lines + 1;
}

struct ProbeRun {
  int m_nResult = -2;
  long m_nPeakKib = 0;  // peak resident memory of the conversion
  double m_dSeconds = 0;
};

// Converts the log in a fresh process linked to the shared library, which
// measures its own peak memory.
ProbeRun ConvertInFreshProcess(const std::string& log) {
  ProbeRun run;
  int output[2];
  if (::pipe(output) != 0) return run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    ::close(output[1]);
    ::execl(ZELQMIDI_CONVERSION_PROBE, ZELQMIDI_CONVERSION_PROBE, log.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  char text[64] = {};
  std::size_t got = 0;
  for (ssize_t count; got + 1 < sizeof text && (count = ::read(output[0], text + got, sizeof text - 1 - got)) > 0;) {
    got += static_cast<std::size_t>(count);
  }
  ::close(output[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return run;
  run.m_dSeconds = SecondsSince(start);
  if (std::sscanf(text, "%d %ld", &run.m_nResult, &run.m_nPeakKib) != 2) run.m_nResult = -2;
  return run;
}

class LongRun : public RecorderTest {};

TEST_F(LongRun, DayLongLogConvertsInConstantMemory) {
  const auto generating = std::chrono::steady_clock::now();
  const long long dayLines = WriteMelodyLog("day.log", kCsPerDay - 1);
  ASSERT_EQ(dayLines, 8639999);  // a line every 10 ms for a day, the start line included
  const double generatedIn = SecondsSince(generating);
  const long long shortLines = WriteMelodyLog("minutes.log", 3 * kCsPerMinute);
  ASSERT_GT(shortLines, 0);

  const ProbeRun shortRun = ConvertInFreshProcess(m_directory + "/minutes.log");
  ASSERT_EQ(shortRun.m_nResult, 6 + shortLines);  // the end-of-log line less one
  const ProbeRun dayRun = ConvertInFreshProcess(m_directory + "/day.log");
  ASSERT_EQ(dayRun.m_nResult, 6 + dayLines);

  const std::vector<std::uint8_t> midi = ReadFileBytes("day.mid");
  EXPECT_EQ(CheckMidiFile(midi, 48), "");
  int minutes = 0;
  EXPECT_EQ(CheckMinutesRepeat(midi, kTicksPerMinuteAtTempo100, minutes), "");
  EXPECT_EQ(minutes, 24 * 60);

  // The only memory that grows with the log is the final chunk buffer, which
  // holds the note track once (the conductor track is a few bytes); a second
  // copy of the track in memory, or a few bytes kept per line, would exceed
  // the allowance.
  const long chunkKib = static_cast<long>(midi.size() / 1024) + 1;
  const long growthKib = dayRun.m_nPeakKib - shortRun.m_nPeakKib;
  std::printf(
      "day log: %lld lines generated in %.1f s; converted in %.1f s (%.0f lines/s); "
      "peak RSS %ld KiB against %ld KiB for 3 minutes; MIDI file %zu bytes\n",
      dayLines, generatedIn, dayRun.m_dSeconds, static_cast<double>(dayLines) / dayRun.m_dSeconds, dayRun.m_nPeakKib,
      shortRun.m_nPeakKib, midi.size());
  EXPECT_LE(growthKib, chunkKib + 512) << "peak memory grew by " << growthKib << " KiB for a chunk of " << chunkKib
                                       << " KiB";
}

TEST_F(LongRun, MillionLinesLiveInOneProcess) {
  constexpr int kLines = 1000000;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(StartMidiRecord(), 1);
  char line[64];
  int written = 0;
  for (int i = 0; i < kLines; ++i) {
    MelodyLine(1 + 2 * i, line);  // a line every 20 ms: 5.6 hours
    const int result = RecordMidiEvent(line);
    ASSERT_GE(result, 0) << "line " << i << ": " << line;
    written += result;
  }
  const int changes = StopMidiRecord("live.mid");
  const double seconds = SecondsSince(start);
  ASSERT_GE(changes, 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_LE(changes, written);
  EXPECT_TRUE(NoTrackFilesLeft());
  const std::vector<std::uint8_t> midi = ReadFileBytes("live.mid");
  EXPECT_EQ(CheckMidiFile(midi, 48), "");
  int minutes = 0;
  EXPECT_EQ(CheckMinutesRepeat(midi, kTicksPerMinuteAtTempo100, minutes), "");
  EXPECT_EQ(minutes, (2 * kLines) / kCsPerMinute + 1);
  std::printf("live: %d lines in %.1f s (%.0f lines/s), %d note changes, MIDI file %zu bytes\n", kLines, seconds,
              kLines / seconds, changes, midi.size());
}

TEST_F(LongRun, ThousandRecordingsLeaveNoDescriptorOrMemory) {
  std::string shortLog = LogHeader();
  std::vector<std::string> lines;
  for (int cs = 20; cs <= 400; cs += 20) {
    char line[64];
    MelodyLine(cs * 7, line);
    lines.emplace_back(line);
    shortLog += lines.back() + "\n";
  }
  WriteFileBytes("take.log", shortLog);
  WriteFileBytes("broken.log", "no header at all\n");

  // Every way a recording ends, success and failure alike.
  auto runOne = [&](int round) {
    switch (round % 7) {
      case 0: {
        StartMidiRecord();
        for (const std::string& line : lines) RecordMidiEvent(line.c_str());
        return StopMidiRecord("take.mid") >= 0;
      }
      case 1:
        StartMidiRecord();
        RecordMidiEvent(lines[0].c_str());
        return RecordMidiEvent("not a line") == -1;  // status 1 ends the recording
      case 2:
        return LogToMidi("take.log") > 0;
      case 3:
        return LogToMidi("broken.log") == -1;  // status 17
      case 4: {
        std::memcpy(m_chLow, "e3", 3);
        const bool refused = StartMidiRecord() == 0;  // status 23, before any file
        std::memcpy(m_chLow, "E3", 3);
        return refused;
      }
      case 5:
        StartMidiRecord();
        RecordMidiEvent(lines[0].c_str());
        return StopMidiRecord("no-such-folder/take.mid") == -1;  // status 25
      default:
        StartMidiRecord();
        if (StartMidiRecord() != 0) return false;  // status 39, the first goes on
        return StopMidiRecord("/dev/full") == -1;  // status 37
    }
  };

  const int descriptorsBefore = CountOpenDescriptors();
  ASSERT_GT(descriptorsBefore, 0);
  [[maybe_unused]] std::size_t heapAfterWarmUp = 0;  // no measure under AddressSanitizer's own allocator
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 1000; ++round) {
    ASSERT_TRUE(runOne(round)) << "round " << round;
    Messages().clear();
    if (round == 99) heapAfterWarmUp = mallinfo2().uordblks;
  }
  const double seconds = SecondsSince(start);
  EXPECT_EQ(CountOpenDescriptors(), descriptorsBefore);
  EXPECT_TRUE(NoTrackFilesLeft());
  std::printf("1000 recordings in %.2f s; %d descriptors before and after\n", seconds, descriptorsBefore);
#if !defined(ZELQMIDI_UNDER_ASAN)
  const std::size_t heapAtEnd = mallinfo2().uordblks;
  EXPECT_LE(heapAtEnd, heapAfterWarmUp + 16 * 1024)
      << "the heap grew from " << heapAfterWarmUp << " to " << heapAtEnd << " bytes";
#endif
}

}  // namespace
