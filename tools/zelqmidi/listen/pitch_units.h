// The arithmetic every stage of listen shares: pitches in cents, medians and
// the power-of-two windows of the detectors. A pitch in cents is the MIDI
// note * 100 plus its deviation (A4, 440 Hz, is 6900).
#ifndef ZELQMIDI_TOOLS_LISTEN_PITCH_UNITS_H
#define ZELQMIDI_TOOLS_LISTEN_PITCH_UNITS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

constexpr double kConcertPitchHz = 440.0;
constexpr double kConcertPitchCents = 6900.0;  // MIDI note 69
constexpr double kOctaveCents = 1200.0;
constexpr int kSemitoneCents = 100;

// The nearest semitone of a pitch (MIDI note number).
inline long long SemitoneOf(double cents) { return std::llround(cents / kSemitoneCents); }

inline double CentsOfHz(double frequencyHz) {
  return kConcertPitchCents + kOctaveCents * std::log2(frequencyHz / kConcertPitchHz);
}

inline double HzOfCents(double cents) {
  return kConcertPitchHz * std::exp2((cents - kConcertPitchCents) / kOctaveCents);
}

// The middle of `count` sorted values; of an even count, the mean of the two
// middle ones.
inline double MedianOfSorted(const double* sorted, std::size_t count) {
  const std::size_t middle = count / 2;
  return count % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return MedianOfSorted(values.data(), values.size());
}

// The power of two nearest to `wantedSamples` on a log scale, from 64 up to
// `mostSamples` and at least `leastSamples`: a window that spans the same
// time at every rate.
inline unsigned PowerOfTwoWindow(double wantedSamples, std::size_t leastSamples, unsigned mostSamples) {
  unsigned window = 64;
  while (window < mostSamples && (window * std::numbers::sqrt2 < wantedSamples || window < leastSamples)) window *= 2;
  return window;
}

#endif
