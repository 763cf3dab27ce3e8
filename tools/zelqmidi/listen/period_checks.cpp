#include "tools/zelqmidi/listen/period_checks.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Eight running sums side by side, which the compiler keeps in vector
// registers: this runs on most steps.
constexpr std::size_t kLanes = 8;

// Added to a mean power before it is told in dB, so that digital silence
// reads -200 dB, not minus infinity.
constexpr double kFloorPower = 1e-20;

double DifferenceAtWholeLag(const float* window, std::size_t lag, std::size_t span) {
  float difference[kLanes] = {};
  float energy[kLanes] = {};
  const float* later = window + lag;
  std::size_t i = 0;
  for (; i + kLanes <= span; i += kLanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      const float a = window[i + lane];
      const float b = later[i + lane];
      difference[lane] += (a - b) * (a - b);
      energy[lane] += a * a + b * b;
    }
  }
  double differenceSum = 0.0;
  double energySum = 0.0;
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    differenceSum += difference[lane];
    energySum += energy[lane];
  }
  for (; i < span; ++i) {
    const double a = window[i];
    const double b = later[i];
    differenceSum += (a - b) * (a - b);
    energySum += a * a + b * b;
  }
  return energySum > 0.0 ? differenceSum / energySum : 0.0;
}

}  // namespace

double RepeatDifference(const float* window, std::size_t size, double lagSamples, std::size_t spanSamples) {
  const auto lag = static_cast<std::size_t>(std::max(1.0, std::round(lagSamples)));
  if (lag + 1 + spanSamples > size) return 1.0;
  const double before = DifferenceAtWholeLag(window, lag - 1, spanSamples);
  const double at = DifferenceAtWholeLag(window, lag, spanSamples);
  const double after = DifferenceAtWholeLag(window, lag + 1, spanSamples);
  const double curvature = before - 2.0 * at + after;
  if (at <= before && at <= after && curvature > 0.0) {
    return std::max(0.0, at - (after - before) * (after - before) / (8.0 * curvature));
  }
  return std::min({before, at, after});
}

double OctaveCheckedPeriod(const float* window, std::size_t size, double periodSamples, const OctaveCheck& check,
                           std::vector<float>& scratch) {
  if (!(periodSamples > 0.0) || 2.0 * periodSamples + 4.0 >= static_cast<double>(size)) return periodSamples;
  // Both lags over the same samples: the span that the longer one leaves,
  // and no more than half the window, which judges a repeat as well.
  const auto span = std::min(size - static_cast<std::size_t>(2.0 * periodSamples) - 4, size / 2);
  if (span < size / 4) return periodSamples;
  // Mostly the period repeats well at the nearest whole lag already, and
  // nothing finer can make it poor.
  if (DifferenceAtWholeLag(window, static_cast<std::size_t>(std::max(1.0, std::round(periodSamples))), span) <
      check.poorRepeat) {
    return periodSamples;
  }
  // Overtones near half the sample rate change within a sample: between
  // whole lags they make a short period that is right look poor, while twice
  // it may fall on a whole lag. The window smoothed ([1 2 1] / 4) keeps the
  // note and loses them.
  // The longest lag below is round(2 * period) + 1, the last sample read one on.
  scratch.resize(std::min(size - 2, span + static_cast<std::size_t>(2.0 * periodSamples) + 3));
  std::vector<float>& smoothed = scratch;
  for (std::size_t i = 0; i < smoothed.size(); ++i) {
    smoothed[i] = 0.25f * window[i] + 0.5f * window[i + 1] + 0.25f * window[i + 2];
  }
  const double atPeriod = RepeatDifference(smoothed.data(), smoothed.size(), periodSamples, span);
  const double atTwice = RepeatDifference(smoothed.data(), smoothed.size(), 2.0 * periodSamples, span);
  if (!(atPeriod >= check.poorRepeat && atTwice < check.lowerOctaveShare * atPeriod)) return periodSamples;
  // What does not repeat after one period: for a note an octave lower, its
  // odd harmonics, which turn over from one period to the next; for a
  // period between whole samples, a trace of the sound's slope, which
  // repeats as the sound does.
  const auto lag = static_cast<std::size_t>(std::max(1.0, std::round(periodSamples)));
  double together = 0.0;
  double first = 0.0;
  double second = 0.0;
  for (std::size_t i = 0; i < span; ++i) {
    const double now = smoothed[i] - smoothed[i + lag];
    const double next = smoothed[i + lag] - smoothed[i + 2 * lag];
    together += now * next;
    first += now * now;
    second += next * next;
  }
  if (together < check.turnsOver * std::sqrt(first * second)) return 2.0 * periodSamples;
  return periodSamples;
}

std::optional<HalfPeriodParts> SplitAtHalfPeriod(const float* window, std::size_t size, double periodSamples) {
  const double half = periodSamples / 2.0;
  if (!(half >= 1.0) || !(periodSamples < static_cast<double>(size))) return std::nullopt;
  const auto whole = static_cast<std::size_t>(std::floor(half));
  const double fraction = half - static_cast<double>(whole);
  const std::size_t span = size - whole - 1;
  double odd = 0.0;
  double even = 0.0;
  for (std::size_t i = 0; i < span; ++i) {
    const double now = window[i];
    const double later = (1.0 - fraction) * window[i + whole] + fraction * window[i + whole + 1];
    odd += (now - later) * (now - later);
    even += (now + later) * (now + later);
  }
  // (a - b) / 2 and (a + b) / 2 are the two parts.
  const double samples = 4.0 * static_cast<double>(span);
  return HalfPeriodParts{10.0 * std::log10(odd / samples + kFloorPower),
                         10.0 * std::log10(even / samples + kFloorPower)};
}

void CancelPeriod(const float* history, std::size_t historySize, double periodSamples, float* out,
                  std::size_t outSize) {
  const auto whole = static_cast<std::size_t>(std::floor(periodSamples));
  const double fraction = periodSamples - static_cast<double>(whole);
  const std::size_t first = historySize - outSize;
  for (std::size_t i = 0; i < outSize; ++i) {
    const std::size_t at = first + i;
    // The sample one period earlier, between two whole samples.
    const double earlier = (1.0 - fraction) * history[at - whole] + fraction * history[at - whole - 1];
    out[i] = static_cast<float>(history[at] - earlier);
  }
}
