// Second looks at a window of samples around the period the pitch detector
// chose: whether the window repeats better at twice that period (the
// detector took a strong second harmonic for the note), and the window with
// one known tone cancelled (a sung note's release still sounding under the
// note that follows it).
#ifndef ZELQMIDI_TOOLS_LISTEN_PERIOD_CHECKS_H
#define ZELQMIDI_TOOLS_LISTEN_PERIOD_CHECKS_H

#include <cstddef>
#include <optional>
#include <vector>

// When the period is an octave lower: the detector's own period repeats
// poorly (its normalised difference at least `poorRepeat`), twice the period
// repeats with less than `lowerOctaveShare` of that difference, and what
// differs after one period comes back turned over (its correlation with
// itself one period on at most `turnsOver`).
struct OctaveCheck {
  double poorRepeat;
  double lowerOctaveShare;
  double turnsOver;
};
// For the detector's readings of the sound itself.
constexpr OctaveCheck kReadingOctaveCheck{0.05, 0.3, -0.5};
// For a window with a held tone cancelled: the cancelling weakens a note a
// tone or two from the held one against its second harmonic (to about half),
// so the lower octave counts sooner.
constexpr OctaveCheck kCancelledOctaveCheck{0.02, 0.5, -0.3};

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
double OctaveCheckedPeriod(const float* window, std::size_t size, double periodSamples, const OctaveCheck& check,
                           std::vector<float>& scratch);

// The window's sound split at half a tone's period: what turns over after
// half a period (the tone's odd harmonics: its fundamental, the third...)
// and what repeats (its even ones, and so all of a note an octave above
// it). Each is a mean power, in dB re full scale; together they are the
// window's power.
struct HalfPeriodParts {
  double oddDb = 0.0;
  double evenDb = 0.0;
};

// The parts of the window at half of `periodSamples`, over the samples that
// half a period later still lies in the window (between whole samples by a
// straight line). None where the period is not shorter than the window.
std::optional<HalfPeriodParts> SplitAtHalfPeriod(const float* window, std::size_t size, double periodSamples);

// `out` (outSize samples) is the end of `history` minus the same samples
// `periodSamples` earlier: every harmonic of a tone of that period cancels,
// other tones stay periodic with their own periods. Needs
// outSize + periodSamples + 1 <= historySize.
void CancelPeriod(const float* history, std::size_t historySize, double periodSamples, float* out, std::size_t outSize);

#endif
