// Generated host output for the benchmarks: a melody sung into the pitch
// tracker, one analysis line per step, as the host writes it. Deterministic
// for a given seed, so every run measures the same lines.
#ifndef ZELQMIDI_BENCH_LOG_GENERATOR_H
#define ZELQMIDI_BENCH_LOG_GENERATOR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t kHeaderLines = 6;  // host header in front of the start-of-log line

struct MelodyOptions {
  std::uint32_t m_nSeed = 1;
  int m_nStepCs = 1;             // centiseconds between lines (1 = 10 ms)
  bool m_bWithSilences = true;   // rests reported as "INFO> no input signal"
  bool m_bWithOtherInfo = true;  // now and then an information line without meaning
};

// Produces the lines one after another, each without its line end.
class MelodyLines {
 public:
  explicit MelodyLines(const MelodyOptions& options);
  // Writes the next line and its zero into `out` (room for 128 characters)
  // and returns its length.
  std::size_t Next(char* out);
  // Time stamp of the line that Next writes next, in centiseconds of the day.
  std::uint32_t NextTimeCs() const { return m_nTimeCs; }

 private:
  std::uint32_t Random();
  void StartPhrasePart();

  MelodyOptions m_options;
  std::uint64_t m_nRandom;
  std::uint32_t m_nTimeCs = 0;
  int m_nLinesLeft = 0;  // of the current note or rest
  bool m_bResting = false;
  int m_nNote = 57;
  int m_nCents = 0;
  int m_nLevelDb = -20;
};

// The stamp "hh:mm:ss:cc" of a time of day in centiseconds (11 characters, no zero).
void FormatTimeStamp(std::uint32_t timeCs, char* out);

std::vector<std::string> MakeMelodyLines(std::size_t count, const MelodyOptions& options);

// Writes a complete log: six header lines, the start-of-log line, `lines`
// melody lines at one per 10 ms (the time of day wraps after 24 hours), and
// the end-of-log line. Returns false when the file cannot be written.
bool WriteMelodyLog(const char* path, std::size_t lines, std::uint32_t seed = 1);

#endif
