// What one step of audio (10 ms) gave, as the note tracker takes it: the
// step analyser's answer for the step.
#ifndef ZELQMIDI_TOOLS_LISTEN_STEP_FEATURES_H
#define ZELQMIDI_TOOLS_LISTEN_STEP_FEATURES_H

#include <optional>

// A window's sound split at half the period of a held note (`heldCents`):
// the part that turns over after half a period and the part that repeats,
// each a level in dBFS.
struct HeldHalves {
  double heldCents = 0.0;
  double oddDb = 0.0;
  double evenDb = 0.0;
};

struct StepFeatures {
  std::optional<double> pitchCents;  // MIDI note * 100 + cents, where the step judge heard a tone
  double levelDb = 0.0;              // RMS in dBFS; minus infinity for digital silence
  std::optional<double> onsetCs;     // an onset the onset detector placed in this step
  std::optional<double> attackCs;    // where that onset's attack began: at or before it; none: at it
  double spectralChangeDb = 0.0;     // how far the spectrum's shape moved over the last 20 ms
  bool octaveBelowDetector = false;  // the pitch is an octave under the detector's reading (the octave check's)
  std::optional<double> underCents;  // a pitch heard under the note held, that note taken out of the window
  // The window split at half the period of the note held (the pitch
  // tracker's, before this step): its odd harmonics, which a note an octave
  // over it lacks, and the rest.
  std::optional<HeldHalves> heldHalves{};
  // How far the window's latest sound is from repeating one period of the
  // note held earlier: 0 where it repeats, about 1 where it is unrelated (a
  // new attack's scrape over the old note's tail).
  std::optional<double> periodMismatch{};
};

#endif
