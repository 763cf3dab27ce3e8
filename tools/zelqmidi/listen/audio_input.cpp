#include "tools/zelqmidi/listen/audio_input.h"

unsigned AnalysisRateFor(unsigned sourceRateHz) {
  if (sourceRateHz % kStepsPerSecond == 0) return sourceRateHz;
  const unsigned rounded = (sourceRateHz + kStepsPerSecond / 2) / kStepsPerSecond * kStepsPerSecond;
  return rounded == 0 ? kStepsPerSecond : rounded;
}

unsigned WindowSamplesFor(unsigned rateHz) {
  const double wanted = static_cast<double>(rateHz) * kReferenceWindowSamples / kReferenceRateHz;
  unsigned window = 64;
  // Doubled while the next power of two is nearer on a log scale.
  while (window < (1u << 20) && window * 1.4142135623730951 < wanted) window *= 2;
  return window;
}
