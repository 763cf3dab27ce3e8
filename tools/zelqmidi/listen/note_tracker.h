// Turns the steps of a sound into notes: where each note begins and ends and
// which pitch it holds. It decides each step with a short look-ahead, so that
// a new pitch, confirmed only a few steps after it begins, is still dated
// from its onset, and a note struck again on the same pitch is told apart
// from one held on.
#ifndef ZELQMIDI_TOOLS_LISTEN_NOTE_TRACKER_H
#define ZELQMIDI_TOOLS_LISTEN_NOTE_TRACKER_H

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "tools/zelqmidi/listen/level_gate.h"
#include "tools/zelqmidi/listen/step_features.h"

// Steps (10 ms each) that the tracker looks ahead before it decides a step.
constexpr int kLookAheadSteps = 15;

struct NoteEvent {
  // kRetune: the note last started holds this pitch after all, if its start
  // has not been written yet.
  enum class Kind { kStart, kEnd, kRetune };
  Kind kind = Kind::kStart;
  double timeCs = 0.0;   // from the start of the sound
  int pitchCents = 0;    // kStart: the note's pitch, steady against vibrato
  double levelDb = 0.0;  // kStart: the level its lines carry
};

struct NoteTrackerSettings {
  int lookAheadSteps = kLookAheadSteps;
  int steadySteps = 3;           // a new pitch holds this many steps within steadyCents
  double steadyCents = 35.0;
  double changeCents = 60.0;     // a held note moves to a new one only this far away
  double heldCents = 80.0;       // vibrato within this keeps the note
  int silentSteps = 2;           // quiet steps that end a note
  int pitchLagSteps = 7;         // a new pitch reads steady about this long after its onset
  int slowPitchLagSteps = 20;    // a slow voice's up to this long
  int shortestLagSteps = 2;      // and at least this long
  int readingLagSteps = 6;       // the detector reads a pitch this long after it sounds
  int onsetSearchSteps = 30;     // an onset is looked for this far before the steady pitch
  double restrikeDipDb = 2.0;    // a note struck again dips at least this much at the stroke,
  double restrikeTrendDipDb = 3.0;  // and this far below the course of its level,
  double restrikeRiseDb = 5.0;      // or rises this much from the dip, each more where its level wanders;
  double restrikeGapDb = 10.0;      // a dip this deep is a stroke whatever the note's level did,
  double timbreJumpDb = 2.5;        // as is one where the spectrum's shape jumps this much beyond its usual,
  int restrikeBeats = 2;            // unless the level dips like this this often around it
  double beatDipDb = 2.0;           // by at least this much
};

class NoteTracker {
 public:
  NoteTracker(const NoteTrackerSettings& settings, LevelGate gate);

  // Takes the next step; appends the events that it decided.
  void Add(const StepFeatures& step, std::vector<NoteEvent>& events);
  // Decides the remaining steps at the end of the sound and ends a note that
  // still sounds.
  void Finish(std::vector<NoteEvent>& events);
  // Every event before this time (centiseconds) has been given, except
  // those that OpenFrom still allows.
  double decidedUntilCs() const { return static_cast<double>(m_next); }
  // A note may still be dated back to this time (centiseconds; not before
  // the steps kept): whoever takes the events can still place it. Without
  // it no event lies before decidedUntilCs().
  void OpenFrom(double timeCs);

 private:
  struct Step {
    std::optional<double> pitchCents;  // only where the level gate passed
    double levelDb;
    bool loud;
    std::optional<double> onsetCs;
    double attackCs = 0.0;  // where the onset's attack began
    double spectralChangeDb = 0.0;
  };
  void Decide(std::vector<NoteEvent>& events);
  const Step* At(std::int64_t index) const;
  std::int64_t EarliestOpen() const;
  std::optional<double> SteadyPitchAt(std::int64_t index) const;
  bool IsNewPitch(double cents) const;
  // Whether a pitch lies a whole third, fourth... (up to an eighth) of the
  // sounding note's frequency.
  bool IsUndertoneOfHeldNote(double cents) const;
  // The first later step in view whose steady pitch lies an octave from `cents`.
  std::optional<std::int64_t> OctaveAfter(std::int64_t index, double cents) const;
  std::int64_t OnsetBefore(std::int64_t steadyIndex, double& timeCs) const;
  // The time a note struck at the onset in step `index` starts.
  double AttackTimeAt(std::int64_t index) const;
  // Whether a pitch lies on the sounding note: near it, or within the band
  // of its vibrato so far.
  bool IsOnHeldNote(double cents) const;
  // Whether the pitch read steady from step `index` holds only a few steps,
  // after which the held note is read again.
  bool IsPassingReading(std::int64_t index, double cents) const;
  bool IsRestrike(std::int64_t index) const;
  // Whether the spectrum's shape jumps at step `index` well beyond how it
  // moved in the steps before (a bow changing direction).
  bool IsTimbreJump(std::int64_t index) const;
  // The time a note struck again at step `index` starts.
  double StrokeTimeAt(std::int64_t index) const;
  // How often the level dips (a trough `leastDipDb` below the loudest steps
  // on both sides of it) within the steps from `from` to `to`.
  int DipsWithin(std::int64_t from, std::int64_t to, double leastDipDb) const;
  void StartNote(std::int64_t steadyIndex, double timeCs, std::vector<NoteEvent>& events);
  // While the sounding note's start can still be placed: its pitch from the
  // latest readings, where a slow attack has settled.
  void Retune(std::vector<NoteEvent>& events);

  NoteTrackerSettings m_settings;
  LevelGate m_gate;
  std::deque<Step> m_steps;        // m_steps[0] is step m_first
  std::int64_t m_first = 0;
  std::int64_t m_next = 0;         // the next step to decide
  std::int64_t m_added = 0;        // steps taken
  bool m_finishing = false;
  bool m_sounding = false;
  double m_pitchCents = 0.0;       // of the sounding note
  std::int64_t m_noteStart = 0;    // its first step
  double m_noteStartCs = 0.0;      // the time its start event carries
  int m_notePitchGiven = 0;        // the pitch its start (or retune) event carries
  double m_noteSteadyPitch = 0.0;  // its steady pitch when it was started
  bool m_noteAfterMove = false;    // it began as a move from another note still sounding
  std::int64_t m_lastEnd = 0;      // the step where the last note ended
  std::int64_t m_openFrom = std::numeric_limits<std::int64_t>::max();
  std::int64_t m_noteSteady = 0;   // the first step of its steady pitch
  std::deque<std::pair<std::int64_t, double>> m_noteLevels;  // (step, dB) of the sounding note's decided steps
  std::optional<double> m_noteLowCents;   // the lowest and highest pitch it has held
  std::optional<double> m_noteHighCents;
  struct Pending {
    std::int64_t onsetIndex;
    double onsetCs;
    std::int64_t steadyIndex;
  };
  std::optional<Pending> m_pending;
};

#endif
