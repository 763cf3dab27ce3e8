/*
 * Turns seeded random numbers into the text of a sung melody, one line per time step. Next does
 * the main work: when a note or rest has used up its lines it picks another, then it stamps the
 * time and prints the line. Every draw shifts the ones after it, so the order of draws is part of
 * the output. Lines are either collected in memory or written straight to a file between a fixed
 * header and an end line.
 */
#include "log_generator.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t kDayCs = 24 * 60 * 60 * 100;
constexpr int kLowestSungNote = 43;   // G3
constexpr int kHighestSungNote = 79;  // G6
constexpr const char* kPitchClasses[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// "A4" for 57: letter, octave, then "#" for the sharp classes.
std::size_t FormatNoteName(int note, char* out) {
  // Note 58 gives class 10, "A#", and octave 4, so the name is "A4#".
  const char* pitchClass = kPitchClasses[note % 12];
  return static_cast<std::size_t>(std::sprintf(out, "%c%d%s", pitchClass[0], note / 12,
                                               pitchClass[1] == '#' ? "#" : ""));
}

}  // namespace

// Times of a day or more wrap: 8640000 prints as 00:00:00:00. For example, 366105 prints as
// 01:01:01:05.
void FormatTimeStamp(std::uint32_t timeCs, char* out) {
  timeCs %= kDayCs;
  const std::uint32_t parts[4] = {timeCs / 360000, timeCs / 6000 % 60, timeCs / 100 % 60, timeCs % 100};
  for (int i = 0; i < 4; ++i) {
    out[3 * i] = static_cast<char>('0' + parts[i] / 10);
    out[3 * i + 1] = static_cast<char>('0' + parts[i] % 10);
    if (i < 3) out[3 * i + 2] = ':';
  }
}

// The seed changes only the low 32 bits of the constant, so the state cannot be zero, a value
// xorshift would never leave.
MelodyLines::MelodyLines(const MelodyOptions& options)
    : m_options(options), m_nRandom(0x9E3779B97F4A7C15ull ^ options.m_nSeed) {}

std::uint32_t MelodyLines::Random() {
  // xorshift64*: plenty for a melody, and the same on every machine.
  m_nRandom ^= m_nRandom >> 12;
  m_nRandom ^= m_nRandom << 25;
  m_nRandom ^= m_nRandom >> 27;
  return static_cast<std::uint32_t>((m_nRandom * 0x2545F4914F6CDD1Dull) >> 32);
}

// A note of 0.2 to 0.8 s, a step or small leap from the last one, or now
// and then a rest of 0.1 to 0.5 s.
void MelodyLines::StartPhrasePart() {
  // The step must not be 0; 1 cs gives 100 lines per second, 20 cs gives 5.
  const int linesPerSecond = 100 / m_options.m_nStepCs;
  if (m_options.m_bWithSilences && !m_bResting && Random() % 8 == 0) {
    m_bResting = true;
    // The added 1 guarantees a line even when the division gives 0; Next relies on that to count
    // down to exactly 0.
    m_nLinesLeft = 1 + static_cast<int>(Random() % 5 + 1) * linesPerSecond / 10;
    return;
  }
  m_bResting = false;
  // The intervals sum to 0, so the melody has no built-in drift up or down.
  static constexpr int kIntervals[] = {-5, -4, -3, -2, -2, -1, -1, 1, 1, 2, 2, 3, 4, 5, 7, -7, 0};
  m_nNote += kIntervals[Random() % (sizeof kIntervals / sizeof kIntervals[0])];
  // One octave is enough, as no leap exceeds 7: 36 becomes 48, and 86 becomes 74.
  if (m_nNote < kLowestSungNote) m_nNote += 12;
  if (m_nNote > kHighestSungNote) m_nNote -= 12;
  m_nCents = static_cast<int>(Random() % 41) - 20;
  m_nLevelDb = -14 - static_cast<int>(Random() % 16);
  m_nLinesLeft = 1 + static_cast<int>(Random() % 7 + 2) * linesPerSecond / 10;
}

std::size_t MelodyLines::Next(char* out) {
  if (m_nLinesLeft == 0) StartPhrasePart();
  --m_nLinesLeft;
  FormatTimeStamp(m_nTimeCs, out);
  m_nTimeCs += static_cast<std::uint32_t>(m_options.m_nStepCs);
  if (m_bResting) {
    // The copy includes the zero, which the returned length leaves out.
    std::memcpy(out + 11, " |  INFO> no input signal", 26);
    return 11 + 25;
  }
  if (m_options.m_bWithOtherInfo && Random() % 500 == 0) {
    std::memcpy(out + 11, " |  INFO> input level changed", 30);
    return 11 + 29;
  }
  // Vibrato and jitter of a few cents around the sung pitch, a fading level
  // towards the end of the note, which may dip under the threshold.
  int cents = m_nCents + static_cast<int>(Random() % 7) - 3;
  // The count is already lowered here, so the last three lines see 2, 1 and 0 and drop by 14, 28
  // and 42 dB.
  int level = m_nLevelDb - (m_nLinesLeft < 3 ? 14 * (3 - m_nLinesLeft) : 0);
  const int note = m_nNote;
  const double frequency = 440.0 * std::pow(2.0, (note - 57 + cents / 100.0) / 12.0);
  char name[16];
  FormatNoteName(note, name);
  int length = std::snprintf(out + 11, 128 - 11, " | %.2f Hz | %s | %+d | %d", frequency, name, cents, level);
  return 11 + static_cast<std::size_t>(length);
}

std::vector<std::string> MakeMelodyLines(std::size_t count, const MelodyOptions& options) {
  MelodyLines melody(options);
  std::vector<std::string> lines;
  lines.reserve(count);
  char line[128];
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t length = melody.Next(line);
    lines.emplace_back(line, length);
  }
  return lines;
}

bool WriteMelodyLog(const char* path, std::size_t lines, std::uint32_t seed) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  // The stream uses this buffer until fclose, so it has to outlive every write.
  static char buffer[1 << 20];
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  std::fputs(
      "Pitch tracker log\nrecorded by the benchmark generator\ninput: microphone\n"
      "sample rate: 44100 Hz\nwindow: 2048 samples\n----\n",
      file);
  std::fputs("00:00:00:00 |  INFO> start of logfile\n", file);
  MelodyOptions options;
  options.m_nSeed = seed;
  MelodyLines melody(options);
  char line[130];
  for (std::size_t i = 0; i < lines; ++i) {
    std::size_t length = melody.Next(line);
    // The line feed replaces the zero, so the write goes by length.
    line[length] = '\n';
    std::fwrite(line, 1, length + 1, file);
  }
  char end[64];
  FormatTimeStamp(melody.NextTimeCs(), end);
  std::memcpy(end + 11, " |  INFO> end of logfile\n", 26);
  std::fputs(end, file);
  // The error flag must be read before closing; fclose can still fail while flushing the rest.
  bool written = std::ferror(file) == 0;
  return std::fclose(file) == 0 && written;
}
