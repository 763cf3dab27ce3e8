// Second looks at a window of samples around the period the pitch detector
// chose: whether the window repeats better at twice that period (the
// detector took a strong second harmonic for the note), and the window with
// one known tone cancelled (a sung note's release still sounding under the
// note that follows it).
#ifndef ZELQMIDI_TOOLS_LISTEN_PERIOD_CHECKS_H
#define ZELQMIDI_TOOLS_LISTEN_PERIOD_CHECKS_H

#include <cstddef>
#include <vector>

// The period is an octave lower only when the detector's own period repeats
// poorly (its normalised difference at least this)...
constexpr double kPoorRepeat = 0.05;
// ...and twice the period repeats with less than this share of its difference,
constexpr double kLowerOctaveShare = 0.3;
// ...and what differs after one period comes back turned over (correlation
// with itself one period on at most this).
constexpr double kTurnsOver = -0.5;

// How unlike the window is to itself `lagSamples` later, over its first
// `spanSamples` samples: the squared differences over the energy of both,
// 0 for an exact repeat, about 1 for unrelated sound. A lag between whole
// samples is read off a parabola through the three nearest whole lags.
// Needs round(lagSamples) + 1 + spanSamples <= size.
double RepeatDifference(const float* window, std::size_t size, double lagSamples, std::size_t spanSamples);

// The detector's period (samples), or twice it where the window repeats
// clearly better at twice the period. Periods too long to compare over a
// quarter of the window are kept. `scratch` holds a smoothed copy of the
// window; kept by the caller, it is allocated once.
double OctaveCheckedPeriod(const float* window, std::size_t size, double periodSamples, std::vector<float>& scratch);

// `out` (outSize samples) is the end of `history` minus the same samples
// `periodSamples` earlier: every harmonic of a tone of that period cancels,
// other tones stay periodic with their own periods. Needs
// outSize + periodSamples + 1 <= historySize.
void CancelPeriod(const float* history, std::size_t historySize, double periodSamples, float* out,
                  std::size_t outSize);

#endif
