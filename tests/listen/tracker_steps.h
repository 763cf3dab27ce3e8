// Made-up steps for the note tracker's stages, and the tracker run over them.
#ifndef ZELQMIDI_TESTS_LISTEN_TRACKER_STEPS_H
#define ZELQMIDI_TESTS_LISTEN_TRACKER_STEPS_H

#include <limits>
#include <optional>
#include <vector>

#include "tools/zelqmidi/listen/level_gate.h"
#include "tools/zelqmidi/listen/note_tracker.h"
#include "tools/zelqmidi/listen/step_features.h"

inline constexpr double kSilence = -std::numeric_limits<double>::infinity();

inline StepFeatures Tone(double cents, double levelDb = -20.0, std::optional<double> onsetCs = std::nullopt) {
  StepFeatures step;
  step.pitchCents = cents;
  step.levelDb = levelDb;
  step.onsetCs = onsetCs;
  return step;
}

// A tone heard with the window split at half the period of a held A4 (6903
// cents): what turns over (its odd harmonics) and what repeats.
inline StepFeatures ToneOverHeldA4(double cents, double levelDb, double oddDb, double evenDb,
                                   std::optional<double> onsetCs = std::nullopt) {
  StepFeatures step = Tone(cents, levelDb, onsetCs);
  step.heldHalves = HeldHalves{6903.0, oddDb, evenDb};
  return step;
}

inline StepFeatures Quiet() {
  StepFeatures step;
  step.levelDb = kSilence;
  return step;
}

inline void Append(std::vector<StepFeatures>& steps, int count, const StepFeatures& step) {
  for (int i = 0; i < count; ++i) steps.push_back(step);
}

// With `open`, every step stays open to a new event, as the grid writer
// allows while the last grid point is unwritten. With `sink`, every
// decision goes to it.
inline std::vector<NoteEvent> Track(const std::vector<StepFeatures>& steps,
                                    const NoteTrackerSettings& settings = NoteTrackerSettings{}, bool open = false,
                                    DecisionSink* sink = nullptr) {
  NoteTracker tracker(settings, LevelGate(std::nullopt, -40.0));
  tracker.TraceTo(sink);
  std::vector<NoteEvent> events;
  for (const StepFeatures& step : steps) {
    if (open) tracker.OpenFrom(0.0);
    tracker.Add(step, events);
  }
  tracker.Finish(events);
  return events;
}

#endif
