// The pitch detector of `zelqmidi listen`, on libaubio: one reading per
// step of audio.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_PITCH_TRACKER_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_PITCH_TRACKER_H

#include <cstddef>
#include <memory>
#include <string>

#include "tools/zelqmidi/listen/step_gate.h"

// The detector that listen uses unless told otherwise.
constexpr const char* kDefaultPitchMethod = "yinfast";

// Methods whose confidence value gates a step; the others report none.
bool MethodReportsConfidence(const std::string& method);

// The pitch detector, one reading per step. With the detectors that report
// a confidence its readings get second looks: one an octave too high (a
// strong second harmonic) is brought down, and a doubtful one, while the
// release of a note held before may still sound (a choir's legato), is read
// again from the window with that note taken out.
class PitchTracker {
 public:
  // Null, with `error` set, when the method or the sizes are refused.
  static std::unique_ptr<PitchTracker> Create(const std::string& method, unsigned windowSamples,
                                              std::size_t stepSamples, unsigned rateHz, double silenceDb,
                                              std::string& error);
  ~PitchTracker();
  PitchTracker(const PitchTracker&) = delete;
  PitchTracker& operator=(const PitchTracker&) = delete;

  StepReading Analyse(const float* step);

 private:
  struct Impl;
  explicit PitchTracker(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

#endif
