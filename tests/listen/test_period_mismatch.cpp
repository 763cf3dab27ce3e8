// How far the latest sound is from repeating a held tone's period: a tone
// struck again under its fading tail, its attack scraping first, against a
// held tone, one with a vibrato, two voices beating and a tone merely set
// going again at another phase, on signals made here.
#include "tools/zelqmidi/listen/period_mismatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRateHz = 44100.0;
constexpr double kHz = 440.0;
constexpr std::size_t kSpan = 1024;
constexpr std::size_t kHistory = 4098;
constexpr double kReachShare = 0.03;

// A tone of three harmonics at `phase` (radians) at sample 0.
double Voice(double frequencyHz, double seconds, double phase) {
  double sample = 0.0;
  for (int h = 1; h <= 3; ++h) sample += std::sin(h * (2.0 * kPi * frequencyHz * seconds + phase)) / h;
  return sample;
}

// The mismatch at the held A4 over the history that ends at each of the
// samples `ends` of `signal`.
std::vector<double> MismatchesAt(const std::vector<float>& signal, const std::vector<std::size_t>& ends) {
  std::vector<float> scratch;
  std::vector<double> found;
  for (std::size_t end : ends) {
    const std::optional<double> mismatch = MismatchAtHeldPeriod(signal.data() + end - kHistory, kHistory, kSpan,
                                                                kRateHz / kHz, kReachShare, scratch);
    found.push_back(mismatch.value_or(-1.0));
  }
  return found;
}

TEST(MismatchAtHeldPeriod, AToneStruckAgainStopsRepeatingWhereAHeldOneDoesNot) {
  const std::size_t samples = 2 * 44100;
  const std::size_t restart = 44100;
  std::vector<float> held(samples);
  std::vector<float> vibrato(samples);
  std::vector<float> beating(samples);
  std::vector<float> rephased(samples);
  std::vector<float> struck(samples);
  double vibratoPhase = 0.0;
  unsigned noise = 12345u;
  for (std::size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / kRateHz;
    held[i] = static_cast<float>(0.3 * Voice(kHz, t, 0.0));
    // 5.5 Hz, 1 % either way: a violin's vibrato.
    vibratoPhase += 2.0 * kPi * kHz * (1.0 + 0.01 * std::sin(2.0 * kPi * 5.5 * t)) / kRateHz;
    vibrato[i] = static_cast<float>(0.3 * Voice(1.0, 0.0, vibratoPhase));
    // Two voices 4 cents apart beat about once a second, as a choir's do.
    beating[i] = static_cast<float>(0.15 * (Voice(kHz, t, 0.0) + Voice(kHz * 1.0023, t, 1.0)));
    // The same tone set going again at another phase over its own tail,
    // which fades 20 dB in half a second while the new one swells in 50 ms:
    // still one tone of one period, whatever the phases. Struck, its attack
    // scrapes for 20 ms first (a bow, a tongue), 10 dB under the tone.
    noise = noise * 1664525u + 1013904223u;
    const double scrape = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * 0.3;
    if (i < restart) {
      rephased[i] = held[i];
      struck[i] = held[i];
    } else {
      const double since = static_cast<double>(i - restart) / kRateHz;
      const double tail = std::pow(10.0, -2.0 * since);
      const double swell = std::min(1.0, since / 0.05);
      rephased[i] = static_cast<float>(0.3 * (tail * Voice(kHz, t, 0.0) + swell * Voice(kHz, since, 2.0)));
      struck[i] = rephased[i] + static_cast<float>(since < 0.02 ? scrape * (1.0 - since / 0.02) : 0.0);
    }
  }
  // Every 10 ms through the second before the restart, and 10 to 30 ms after it.
  std::vector<std::size_t> before;
  for (std::size_t end = kHistory; end + 441 <= restart; end += 441) before.push_back(end);
  const std::vector<std::size_t> after = {restart + 441, restart + 882, restart + 1323};
  for (const auto& [name, signal] :
       {std::pair{"held", &held}, std::pair{"vibrato", &vibrato}, std::pair{"beating", &beating},
        std::pair{"rephased", &rephased}, std::pair{"struck", &struck}}) {
    double mostBefore = 0.0;
    for (double mismatch : MismatchesAt(*signal, before)) {
      ASSERT_GE(mismatch, 0.0) << name;
      mostBefore = std::max(mostBefore, mismatch);
    }
    EXPECT_LT(mostBefore, 0.01) << name;
    double mostAfter = 0.0;
    for (double mismatch : MismatchesAt(*signal, after)) mostAfter = std::max(mostAfter, mismatch);
    if (signal == &struck) {
      EXPECT_GT(mostAfter, 0.05) << name;
    } else {
      EXPECT_LT(mostAfter, 0.01) << name;
    }
  }
}

TEST(MismatchAtHeldPeriod, NoneWhereTheHistoryIsTooShortOrThePeriodNone) {
  const std::vector<float> silence(kHistory, 0.0f);
  std::vector<float> scratch;
  EXPECT_FALSE(MismatchAtHeldPeriod(silence.data(), kSpan + 50, kSpan, 100.0, kReachShare, scratch));
  EXPECT_FALSE(MismatchAtHeldPeriod(silence.data(), kHistory, kSpan, 0.0, kReachShare, scratch));
  EXPECT_FALSE(MismatchAtHeldPeriod(silence.data(), kHistory, kSpan, std::nan(""), kReachShare, scratch));
  EXPECT_TRUE(MismatchAtHeldPeriod(silence.data(), kHistory, kSpan, 100.0, kReachShare, scratch));
}

}  // namespace
