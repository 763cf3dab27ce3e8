// Decides whether one analysis step heard a tone, and gives its host line.
#ifndef ZELQMIDI_TOOLS_AUBIO_STEP_GATE_H
#define ZELQMIDI_TOOLS_AUBIO_STEP_GATE_H

#include <cstdint>
#include <string>

// Defaults of the gates, chosen by measurement with the "yin" detector: a
// clean tone reads above 0.99 confidence, white noise around 0.1.
constexpr double kDefaultMinConfidence = 0.8;
constexpr double kDefaultSilenceDb = -60.0;      // dBFS, RMS of the step
constexpr double kDefaultLowestHz = 30.0;        // below: a detector artefact
constexpr double kDefaultHighestHz = 5000.0;     // above: a detector artefact

struct StepGate {
  double minConfidence = kDefaultMinConfidence;
  double silenceDb = kDefaultSilenceDb;
  double lowestHz = kDefaultLowestHz;
  double highestHz = kDefaultHighestHz;
  // Only some detectors report a usable confidence; for the others the
  // confidence gate is left out.
  bool useConfidence = true;
};

// What the detector said about one step.
struct StepReading {
  double frequencyHz = 0.0;  // 0: no pitch found
  double confidence = 0.0;   // 0 to 1
  double levelDb = 0.0;      // RMS in dBFS; minus infinity for digital silence
};

// A tone: a pitch was found, confident enough, loud enough and in range.
bool IsTone(const StepReading& reading, const StepGate& gate);

// The step's host line: a tone line or the no-signal line.
std::string LineOfStep(std::int64_t centiseconds, const StepReading& reading, const StepGate& gate);

#endif
