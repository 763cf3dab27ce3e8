// Second looks at a window: how well it repeats at a lag, the octave check
// and the cancelling of one tone, on signals made here.
#include "tools/zelqmidi/listen/period_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRateHz = 22100.0;

// A tone of the given harmonic amplitudes (the first is the fundamental).
std::vector<float> Tone(double frequencyHz, const std::vector<double>& harmonics, std::size_t samples) {
  std::vector<float> signal(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    double sample = 0.0;
    for (std::size_t h = 0; h < harmonics.size(); ++h) {
      const double n = static_cast<double>(h + 1);
      sample += harmonics[h] * std::sin(2.0 * kPi * n * frequencyHz * static_cast<double>(i) / kRateHz + 0.7 * n);
    }
    signal[i] = static_cast<float>(0.2 * sample);
  }
  return signal;
}

double Rms(const std::vector<float>& signal) {
  double sum = 0.0;
  for (float sample : signal) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / static_cast<double>(signal.size()));
}

TEST(RepeatDifference, NoneAtTheTruePeriodBetweenSamplesAndMostAtHalfOfIt) {
  const double periodSamples = kRateHz / 439.0;  // 50.34 samples
  const std::vector<float> sine = Tone(439.0, {1.0}, 1024);
  EXPECT_LT(RepeatDifference(sine.data(), sine.size(), periodSamples, 600), 1e-3);
  // Half a period later a sine is its own negative: (2a)^2 over a^2 + a^2.
  EXPECT_NEAR(RepeatDifference(sine.data(), sine.size(), periodSamples / 2.0, 600), 2.0, 0.05);
}

TEST(OctaveCheckedPeriod, TakesTheLowerOctaveOnlyWhereItClearlyRepeatsBetter) {
  const double low = kRateHz / 220.0;
  struct Case {
    const char* name;
    std::vector<double> harmonics;  // of 220 Hz, or of frequencyHz
    double givenPeriod;
    double expectedPeriod;
    double frequencyHz = 220.0;
  };
  const Case cases[] = {
      // The second harmonic 14 dB over the fundamental: the octave above
      // repeats poorly, the true period exactly.
      {"weak fundamental, octave above given", {0.2, 1.0, 0.0, 0.3}, low / 2.0, low},
      {"weak fundamental, its own period given", {0.2, 1.0, 0.0, 0.3}, low, low},
      {"rich tone", {1.0, 0.5, 0.33, 0.25, 0.2}, low, low},
      // A pure tone repeats at its period as well as at twice it: kept.
      {"pure tone", {0.0, 1.0}, low / 2.0, low / 2.0},
      // So little fundamental that the octave above repeats well: kept.
      {"fundamental 20 dB under", {0.1, 1.0, 0.0, 0.3}, low / 2.0, low / 2.0},
      // Half a sample off every whole lag, overtones up to half the rate:
      // a poor repeat at the nearest lags, a perfect one at twice the period.
      {"rich tone between whole samples", {1.0, 0.5, 0.33, 0.25, 0.2, 0.17}, 12.5, 12.5, kRateHz / 12.5},
  };
  std::vector<float> scratch;
  for (const Case& c : cases) {
    const std::vector<float> window = Tone(c.frequencyHz, c.harmonics, 1024);
    EXPECT_DOUBLE_EQ(OctaveCheckedPeriod(window.data(), window.size(), c.givenPeriod, kReadingOctaveCheck, scratch),
                     c.expectedPeriod)
        << c.name;
  }
  // Too long to compare twice over a quarter of the window: kept.
  const std::vector<float> window = Tone(27.625, {0.2, 1.0}, 1024);
  EXPECT_DOUBLE_EQ(OctaveCheckedPeriod(window.data(), window.size(), 400.0, kReadingOctaveCheck, scratch), 400.0);
}

// In a window with a held tone cancelled, a fundamental 16 dB under its
// octave is still the note.
TEST(OctaveCheckedPeriod, ACancelledWindowTakesTheLowerOctaveSooner) {
  const double low = kRateHz / 220.0;
  const std::vector<float> window = Tone(220.0, {0.15, 1.0, 0.0, 0.3}, 1024);
  std::vector<float> scratch;
  EXPECT_DOUBLE_EQ(OctaveCheckedPeriod(window.data(), window.size(), low / 2.0, kReadingOctaveCheck, scratch),
                   low / 2.0);
  EXPECT_DOUBLE_EQ(OctaveCheckedPeriod(window.data(), window.size(), low / 2.0, kCancelledOctaveCheck, scratch), low);
  // A pure tone stays itself either way.
  const std::vector<float> pure = Tone(440.0, {1.0}, 1024);
  EXPECT_DOUBLE_EQ(OctaveCheckedPeriod(pure.data(), pure.size(), low / 2.0, kCancelledOctaveCheck, scratch), low / 2.0);
}

TEST(CancelPeriod, TakesOutOneToneAndLeavesTheOther) {
  const std::size_t samples = 2048;
  const std::size_t out = 1024;
  const double releasePeriod = kRateHz / 493.88;  // B4, 44.75 samples
  const double notePeriod = kRateHz / 440.0;      // A4
  const std::vector<double> harmonics = {1.0, 0.5, 0.33, 0.25, 0.2};
  const std::vector<float> release = Tone(493.88, harmonics, samples);
  const std::vector<float> note = Tone(440.0, harmonics, samples);
  std::vector<float> cancelled(out);
  CancelPeriod(release.data(), release.size(), releasePeriod, cancelled.data(), out);
  EXPECT_LT(Rms(cancelled), 0.02 * Rms(release));

  std::vector<float> both(samples);
  for (std::size_t i = 0; i < samples; ++i) both[i] = release[i] + note[i];
  // Together they repeat at neither period...
  EXPECT_GT(RepeatDifference(both.data() + samples - out, out, notePeriod, 600), 0.2);
  // ...without the release the note repeats at its own.
  CancelPeriod(both.data(), both.size(), releasePeriod, cancelled.data(), out);
  EXPECT_LT(RepeatDifference(cancelled.data(), out, notePeriod, 600), 0.01);
  EXPECT_GT(RepeatDifference(cancelled.data(), out, releasePeriod, 600), 0.2);
}

// A tone's odd harmonics turn over after half its period, its even ones
// (and so a note an octave above it) repeat: each part is the power of its
// harmonics, also where half the period lies between two samples.
TEST(SplitAtHalfPeriod, OddHarmonicsTurnOverAndEvenOnesRepeat) {
  const double frequencyHz = 233.0;  // half a period: 47.4 samples
  auto powerDb = [](const std::vector<double>& harmonics) {
    double power = 0.0;
    for (double amplitude : harmonics) power += 0.2 * amplitude * 0.2 * amplitude / 2.0;
    return 10.0 * std::log10(power);
  };
  struct Case {
    const char* name;
    std::vector<double> harmonics;
    std::vector<double> odd;  // the harmonics of each part
    std::vector<double> even;
  };
  const Case cases[] = {
      {"odd harmonics only (a clarinet's)", {1.0, 0.0, 0.5, 0.0, 0.3}, {1.0, 0.5, 0.3}, {}},
      {"the octave above only", {0.0, 1.0, 0.0, 0.5}, {}, {1.0, 0.5}},
      {"both", {1.0, 0.5, 0.33, 0.25}, {1.0, 0.33}, {0.5, 0.25}},
  };
  for (const Case& c : cases) {
    const std::vector<float> window = Tone(frequencyHz, c.harmonics, 1024);
    const std::optional<HalfPeriodParts> parts = SplitAtHalfPeriod(window.data(), window.size(), kRateHz / frequencyHz);
    ASSERT_TRUE(parts) << c.name;
    const double wholeDb = powerDb(c.harmonics);
    if (c.odd.empty()) {
      EXPECT_LT(parts->oddDb, wholeDb - 30.0) << c.name;
    } else {
      EXPECT_NEAR(parts->oddDb, powerDb(c.odd), 0.3) << c.name;
    }
    if (c.even.empty()) {
      EXPECT_LT(parts->evenDb, wholeDb - 30.0) << c.name;
    } else {
      EXPECT_NEAR(parts->evenDb, powerDb(c.even), 0.3) << c.name;
    }
  }
  // Silence is very quiet in both parts; a period as long as the window splits nothing.
  const std::vector<float> silence(1024, 0.0f);
  const std::optional<HalfPeriodParts> quiet = SplitAtHalfPeriod(silence.data(), silence.size(), 50.0);
  ASSERT_TRUE(quiet);
  EXPECT_LT(quiet->oddDb, -150.0);
  EXPECT_LT(quiet->evenDb, -150.0);
  EXPECT_FALSE(SplitAtHalfPeriod(silence.data(), silence.size(), 1024.0));
}

}  // namespace
