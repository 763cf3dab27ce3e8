// The first stage of listen: each step of audio heard by the pitch tracker,
// the onset detector and the step judge, and handed on as one step's
// features for the note tracker.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_STEP_ANALYSER_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_STEP_ANALYSER_H

#include <cstddef>
#include <memory>
#include <string>

#include "tools/zelqmidi/listen/aubio/onset_detector.h"
#include "tools/zelqmidi/listen/aubio/pitch_tracker.h"
#include "tools/zelqmidi/listen/step_features.h"
#include "tools/zelqmidi/listen/step_gate.h"

struct StepAnalyserSettings {
  std::string pitchMethod = kDefaultPitchMethod;
  std::string onsetMethod = kDefaultOnsetMethod;
  unsigned windowSamples = 0;  // the pitch detector's window
  std::size_t stepSamples = 0;
  unsigned rateHz = 0;  // the analysis rate
  StepGate gate;        // what a tone is; its silence also gates the pitch detector
};

class StepAnalyser {
 public:
  // Null, with `error` set, when a method or the sizes are refused.
  static std::unique_ptr<StepAnalyser> Create(const StepAnalyserSettings& settings, std::string& error);

  // The features of the next step (`stepSamples` samples): the pitch only
  // where the step judge heard a tone.
  StepFeatures Analyse(const float* step);

 private:
  StepAnalyser(std::unique_ptr<PitchTracker> pitches, std::unique_ptr<OnsetDetector> onsets, const StepGate& gate);

  std::unique_ptr<PitchTracker> m_pitches;
  std::unique_ptr<OnsetDetector> m_onsets;
  StepJudge m_judge;
};

#endif
