#include "tools/zelqmidi/listen/period_mismatch.h"

#include <algorithm>
#include <cmath>

#include "tools/zelqmidi/listen/period_checks.h"

std::optional<double> MismatchAtHeldPeriod(const float* history, std::size_t historySize, std::size_t spanSamples,
                                           double periodSamples, double reachShare, std::vector<float>& scratch) {
  if (!(periodSamples >= 2.0) || !(reachShare >= 0.0) || spanSamples == 0) return std::nullopt;
  const auto shortest = static_cast<std::size_t>(std::max(2.0, std::floor(periodSamples * (1.0 - reachShare))));
  const auto longest = static_cast<std::size_t>(std::ceil(periodSamples * (1.0 + reachShare)));
  // RepeatDifference reads one whole lag on either side of the one it is
  // given, and the smoothing two samples on either side of each: the
  // smoothed samples end two before the history does.
  const std::size_t size = spanSamples + longest + 3;
  if (size + 4 > historySize) return std::nullopt;
  // Overtones near half the sample rate change within a sample: between
  // whole lags they make a tone that repeats look as if it did not, and a
  // pitch drifting by a few cents move that by tens of times. Smoothed
  // ([1 4 6 4 1] / 16), the window keeps the note and loses them.
  scratch.resize(size);
  const float* from = history + historySize - size - 4;
  for (std::size_t i = 0; i < size; ++i) {
    const float* s = from + i;
    scratch[i] = (s[0] + 4.0f * s[1] + 6.0f * s[2] + 4.0f * s[3] + s[4]) / 16.0f;
  }
  std::optional<double> least;
  for (std::size_t lag = shortest + 1; lag <= longest + 1; lag += 2) {
    // The samples compared end where the history ends.
    const std::size_t compared = spanSamples + lag + 1;
    const double difference = RepeatDifference(scratch.data() + size - compared, compared, static_cast<double>(lag),
                                               spanSamples);
    least = std::min(least.value_or(difference), difference);
  }
  return least;
}
