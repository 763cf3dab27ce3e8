/*
 * Picks the rate and window a sound is analysed with, and words the refusal of one outside the
 * limits.
 */
#include "tools/zelqmidi/listen/audio_input.h"

#include <algorithm>
#include <cmath>

#include "tools/zelqmidi/listen/pitch_units.h"

unsigned AnalysisRateFor(unsigned sourceRateHz) {
  if (sourceRateHz % kStepsPerSecond == 0) return sourceRateHz;
  // Halves round up: 22050 becomes 22100, a step of 221 samples.
  const unsigned rounded = (sourceRateHz + kStepsPerSecond / 2) / kStepsPerSecond * kStepsPerSecond;
  // Rates below 50 round to zero, which would leave a step without samples.
  return rounded == 0 ? kStepsPerSecond : rounded;
}

unsigned FileAnalysisRateFor(unsigned sourceRateHz, double highestToneHz) {
  const double toCeiling = std::ceil(sourceRateHz / static_cast<double>(kHighestFileAnalysisRateHz));
  const double keepingTones = std::floor(sourceRateHz / (kSamplesPerHighestPeriod * highestToneHz));
  // 44100 Hz with tones to 5000 Hz gives 2 and 2, so 22050, then 22100; tones to 8000 Hz allow
  // only 1. The lower bound of 1 prevents a division by zero.
  const auto divisor = static_cast<unsigned>(std::max(1.0, std::min(toCeiling, keepingTones)));
  return AnalysisRateFor((sourceRateHz + divisor / 2) / divisor);
}

unsigned WindowSamplesFor(unsigned rateHz) {
  const double wanted = static_cast<double>(rateHz) * kReferenceWindowSamples / kReferenceRateHz;
  return PowerOfTwoWindow(wanted, 0, 1u << 20);
}

std::string SoundFactsProblem(unsigned rateHz, unsigned channels) {
  // Both limits themselves pass; a refused rate is reported before the channels are looked at.
  if (rateHz < kLowestRateHz || rateHz > kHighestRateHz) {
    return "sample rate " + std::to_string(rateHz) + " Hz is outside " + std::to_string(kLowestRateHz) + " to " +
           std::to_string(kHighestRateHz) + " Hz";
  }
  if (channels < 1 || channels > kMostChannels) {
    return "it claims " + std::to_string(channels) + " channels; listen hears 1 to " + std::to_string(kMostChannels);
  }
  return {};
}
