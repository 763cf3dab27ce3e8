// Helpers of the fault-injection and long-run tests: host lines, a melody
// that repeats every minute, and running a recording in a forked child under
// limits the parent must not share.
#ifndef ZELQMIDI_TESTS_RELIABILITY_SUPPORT_H
#define ZELQMIDI_TESTS_RELIABILITY_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int kCsPerMinute = 6000;
// At the default tempo 100 a minute is 100 quarters of 192 ticks, and 400
// time windows of 15 centiseconds: the recording repeats exactly per minute.
constexpr long long kTicksPerMinuteAtTempo100 = 19200;

// "hh:mm:ss:cc" for a time in centiseconds; out must hold 12 characters.
void FormatTimeStamp(int centiseconds, char* out);
// A note line "hh:mm:ss:cc | 440.00 Hz | A4 | 3 | -20".
std::string NoteLine(int centiseconds, const char* note, int cents, int db);
// An information line "hh:mm:ss:cc |  INFO> <text>".
std::string InfoLine(int centiseconds, const char* text);

// The line a host would give at a time of the minute-periodic melody: a new
// note every second (twelve notes in turn, a few cents off), and no input
// signal in every tenth second. Writes into out (at least 64 bytes) and
// returns the length.
std::size_t MelodyLine(int centiseconds, char* out);

// The six header lines and the start-of-log line of a log file.
std::string LogHeader();

// "" when every whole minute after the first of the note track repeats the
// notes of minute 1 (number, start and end relative to the minute, velocity),
// otherwise the first difference. `minutes` receives the number of minutes
// that hold notes.
std::string CheckMinutesRepeat(const std::vector<std::uint8_t>& midi, long long ticksPerMinute, int& minutes);

// What a recording run in a child process gave.
struct ChildOutcome {
  bool m_bExited = false;  // the child ended normally (no crash, no sanitizer report)
  int m_nResult = 0;       // what the body returned
  std::vector<std::string> m_messages;
  std::vector<std::string> m_entriesLeft;  // names in the child's working directory afterwards
};

// A child process started by StartChild, not yet waited for.
struct RunningChild {
  int m_nPid = -1;
  int m_nReport = -1;  // read end of the report pipe
};

// Forks; the child runs `body` with the capturing message handler and
// reports back through a pipe, then leaves with _exit (no test teardown, no
// exit handlers). Whatever the body changes (limits, mounts, the working
// directory) stays in the child. FinishChild waits for the report.
RunningChild StartChild(const std::function<int()>& body);
ChildOutcome FinishChild(RunningChild child);
inline ChildOutcome RunInChild(const std::function<int()>& body) { return FinishChild(StartChild(body)); }

// The names in the working directory, sorted.
std::vector<std::string> ListWorkingDirectory();

// The number of open file descriptors of this process.
int CountOpenDescriptors();

#endif
