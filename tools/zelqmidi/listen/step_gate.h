// Decides whether one analysis step heard a tone, and gives its host line.
#ifndef ZELQMIDI_TOOLS_LISTEN_STEP_GATE_H
#define ZELQMIDI_TOOLS_LISTEN_STEP_GATE_H

#include <cstdint>
#include <optional>
#include <string>

#include "tools/zelqmidi/listen/step_features.h"

// Defaults of the gates, chosen by measurement with the "yin" detector: a
// clean tone reads above 0.99 confidence, white noise around 0.1.
constexpr double kDefaultMinConfidence = 0.8;
constexpr double kDefaultSilenceDb = -60.0;   // dBFS, RMS of the step
constexpr double kDefaultLowestHz = 30.0;     // below: a detector artefact
constexpr double kDefaultHighestHz = 5000.0;  // above: a detector artefact
// A tone's pitch moves less than this from one step to the next: a vibrato
// of +-50 cents at 6 Hz moves 19 cents in 10 ms. A faster move is a glide
// between two notes, or an onset still settling, whose readings lie between
// the notes (or on a common subharmonic of both) and would start notes that
// were never played.
constexpr double kDefaultMaxGlideCents = 20.0;
constexpr int kSteadySteps = 2;  // steps before a step that its pitch must stay near
// In a legato move between two notes the detector may read a common
// subharmonic of both (698 and 880 Hz share 175 Hz) for up to 50 ms, as
// steadily as a tone. A pitch an octave or more away from the tone heard just
// before it therefore has to stay for this many steps first.
constexpr double kLeapCents = 1150.0;
constexpr int kSteadyStepsAfterLeap = 8;

struct StepGate {
  double minConfidence = kDefaultMinConfidence;
  double silenceDb = kDefaultSilenceDb;
  double lowestHz = kDefaultLowestHz;
  double highestHz = kDefaultHighestHz;
  // Only some detectors report a usable confidence; for the others the
  // confidence gate is left out.
  bool useConfidence = true;
  double maxGlideCents = kDefaultMaxGlideCents;  // 0 or below: no glide gate
};

// What the detector said about one step.
struct StepReading {
  double frequencyHz = 0.0;  // 0: no pitch found
  double confidence = 0.0;   // 0 to 1
  double levelDb = 0.0;      // RMS in dBFS; minus infinity for digital silence
  // The frequency is an octave under the detector's own: the window repeats
  // better at twice its period (a strong second harmonic, or a note's tail
  // under one an octave above it).
  bool octaveBelowDetector = false;
  double underHz = 0.0;  // a tone heard under the note held, that note taken out of the window (0: none)
  // The window split at half the period of the note held before this step.
  std::optional<HeldHalves> heldHalves{};
  // How far the window's latest sound is from repeating one period of that
  // note earlier (0: it repeats; about 1: unrelated).
  std::optional<double> periodMismatch{};
};

// A tone as far as one step tells: a pitch was found, confident enough,
// loud enough and in range.
bool IsTone(const StepReading& reading, const StepGate& gate);

// The step's host line by that step alone: a tone line or the no-signal line.
std::string LineOfStep(std::int64_t centiseconds, const StepReading& reading, const StepGate& gate);

// Judges the steps of one input in order. A step is a tone when it passes
// IsTone and, with the glide gate on, the kSteadySteps steps before it passed
// IsTone too and the pitch moved less than maxGlideCents from each of those
// steps to the next
// (kSteadyStepsAfterLeap steps when it leaps an octave or more from the last
// tone with no silence between). So a tone after silence is heard from its
// third step on.
class StepJudge {
 public:
  explicit StepJudge(const StepGate& gate) : m_gate(gate) {}
  bool IsTone(const StepReading& reading);
  std::string LineOf(std::int64_t centiseconds, const StepReading& reading);

 private:
  StepGate m_gate;
  double m_recentCents[kSteadyStepsAfterLeap] = {};  // pitches of the steps before, the latest first
  int m_recentCandidates = 0;                        // how many of them in a row passed IsTone
  bool m_toneHeard = false;                          // a tone since the last step that failed IsTone
  double m_lastToneCents = 0.0;
};

#endif
