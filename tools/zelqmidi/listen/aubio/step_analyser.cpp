/*
 * Gives the same samples to the pitch tracker and the onset detector and merges both readings into
 * one StepFeatures, with the judge deciding whether the pitch is kept.
 */
#include "tools/zelqmidi/listen/aubio/step_analyser.h"

#include <optional>
#include <utility>

#include "tools/zelqmidi/listen/pitch_units.h"

std::unique_ptr<StepAnalyser> StepAnalyser::Create(const StepAnalyserSettings& settings, std::string& error) {
  std::unique_ptr<PitchTracker> pitches = PitchTracker::Create(settings.pitchMethod, settings.windowSamples,
                                                               settings.stepSamples, settings.rateHz,
                                                               settings.gate.silenceDb, error);
  if (!pitches) return nullptr;
  std::unique_ptr<OnsetDetector> onsets = OnsetDetector::Create(settings.onsetMethod, settings.stepSamples,
                                                                settings.rateHz, error);
  if (!onsets) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<StepAnalyser>(new StepAnalyser(std::move(pitches), std::move(onsets), settings.gate));
}

StepAnalyser::StepAnalyser(std::unique_ptr<PitchTracker> pitches, std::unique_ptr<OnsetDetector> onsets,
                           const StepGate& gate)
    : m_pitches(std::move(pitches)), m_onsets(std::move(onsets)), m_judge(gate) {}

StepFeatures StepAnalyser::Analyse(const float* step) {
  const StepReading reading = m_pitches->Analyse(step);
  StepFeatures features;
  features.onsetCs = m_onsets->Analyse(step);
  // The attack goes with the onset just reported, so it is asked for only after Analyse has heard
  // this step.
  if (features.onsetCs) features.attackCs = m_onsets->attackCs();
  features.spectralChangeDb = m_onsets->spectralChangeDb();
  // A step judged no tone keeps the default pitchCents and octaveBelowDetector; its level and the
  // readings below are still handed on.
  if (m_judge.IsTone(reading)) {
    features.pitchCents = CentsOfHz(reading.frequencyHz);
    features.octaveBelowDetector = reading.octaveBelowDetector;
  }
  features.levelDb = reading.levelDb;
  // Cents are logarithmic, so a frequency of zero has none; underCents then keeps its default.
  if (reading.underHz > 0.0) features.underCents = CentsOfHz(reading.underHz);
  features.heldHalves = reading.heldHalves;
  features.periodMismatch = reading.periodMismatch;
  return features;
}
