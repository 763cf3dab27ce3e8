// Turns the steps of a sound into notes: where each note begins and ends and
// which pitch it holds. It decides each step with a short look-ahead, so that
// a new pitch, confirmed only a few steps after it begins, is still dated
// from its onset, and a note struck again on the same pitch is told apart
// from one held on. Each step passes its stages in turn: pitch-change
// finding, onset dating, the stroke judge, the end of a note in quiet, and
// retuning.
#ifndef ZELQMIDI_TOOLS_LISTEN_NOTE_TRACKER_H
#define ZELQMIDI_TOOLS_LISTEN_NOTE_TRACKER_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "tools/zelqmidi/listen/level_gate.h"
#include "tools/zelqmidi/listen/onset_dating.h"
#include "tools/zelqmidi/listen/pitch_change.h"
#include "tools/zelqmidi/listen/retuning.h"
#include "tools/zelqmidi/listen/step_features.h"
#include "tools/zelqmidi/listen/stroke_judge.h"
#include "tools/zelqmidi/listen/track_state.h"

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

// The rule that holds back a new pitch whose readings in view name the held
// note's semitone, for the trace.
inline constexpr const char* kOnHeldSemitoneRule = "its readings in view name the held note";

struct NoteTrackerSettings {
  int lookAheadSteps = kLookAheadSteps;
  // Quiet steps that end a note (20 ms): one quiet step is a detector's
  // dropout, not the end of a note.
  int silentSteps = 2;
  // Steps kept behind the one decided: more than any stage looks back (an
  // onset up to 30 steps before a steady pitch, a level course of 30 steps).
  int historySteps = 48;
  SteadyPitchSettings steadiness;
  PitchChangeSettings change;
  OnsetDatingSettings onsets;
  StrokeSettings strokes;
  RetuneSettings retuning;
};

// A take whose notes settle slowly (TakeSettling) is decided with these
// instead of the defaults; one part way between the two, part way. A take
// that settles fast waits less after a move (fastSettlingSteps).
struct SlowTakeSettings {
  // The look-ahead (320 ms), which sees the new pitch hold and the old one
  // not come back before the onset is written: 32 steps took FluidR3's
  // choir from .708 to .743 dry and from .624 to .679 on rubato at half a
  // grid step, MuseScore's from .772 to .798 and .659 to .681.
  int lookAheadSteps = 32;
  // A slow voice swings away from its note and back for longer: 14 steps,
  // not 10, and a passing pitch read for up to 10 steps, not 7, took
  // FluidR3's choir from .744 to .757 dry and .681 to .693 on rubato at half
  // a grid step, MuseScore's .681 to .688 (no condition lower); in the
  // default look-ahead they would not fit.
  int holdingSteps = 14;
  int longestPassingSteps = 10;
  // A slow voice's release rings on under the next note, where the detector
  // may read it an octave low, for 250 ms after the move: that took
  // FluidR3's choir from .757 to .760 dry and .709 to .711 in a room,
  // MuseScore's from .798 to .811 dry, .786 to .790 in a room and .655 to
  // .662 on rubato (350 ms gained more on the dev melodies but lost on probe
  // melodies with real notes an octave under the note before).
  int movedFromRingSteps = 25;
  // An onset heard 60 ms or more after where the old readings let go is no
  // onset of a slow voice's new note (OnsetDatingSettings::farOnsetSteps):
  // FluidR3's choir went from .760 to .765 dry, .717 to .726 in a room and
  // .695 to .707 on rubato at half a grid step, its onsets one grid step
  // late from 68 to 56; MuseScore's from .815 to .821, .802 to .807 and
  // .695 to .701 (50 or 70 ms gained less on FluidR3).
  int farOnsetSteps = 6;
  // A note moved to is struck again no sooner than 220 ms in a slow take
  // (the note before still sounds under it and their level wavers, a
  // choir's false strokes), but from 60 ms on in a take whose notes settle
  // fast (slowness 0; part way, part way): struck, blown and bowed notes
  // settle within 6 steps, and a repeated sixteenth at tempo 112 comes 134
  // ms after the move. In tunes of repeated sixteenths, triplets and
  // eighths, repeats within 250 ms found 1951 of 4302, not 1555 (on
  // another font 2068, not 1871); the dev melodies the same. Live input and
  // a file's first pass, whose settling is not known yet, wait 220 ms: with
  // 60 ms there, the beat of another font's choir in a fast air where notes
  // end 20 ms early was aligned half a grid step off (F .633 to 0).
  int fastSettlingSteps = 6;
};

// The tracker's settings for a take that settles as `settling` tells.
NoteTrackerSettings SettingsFor(const TakeSettling& settling, const SlowTakeSettings& slow = {});

// What the tracker decided at one step, for a trace: which stage and rule
// decided it.
struct StepDecision {
  std::int64_t step = 0;
  const TrackedStep* features = nullptr;  // as the tracker keeps the step
  std::optional<NoteEvent> started;       // a note started (dated at or before the step)
  const char* startedBy = nullptr;        // the rule that started it
  const char* pitchBy = nullptr;          // the rule that chose its pitch among its readings
  const char* datedBy = nullptr;          // the rule that dated it off its onset, if one did
  std::int64_t steadyFrom = -1;           // a new pitch's first steady step
  std::optional<std::int64_t> waitsFor;   // a new pitch waits for its onset at this step
  const char* veto = nullptr;             // the veto that held back a new pitch
  double vetoedCents = 0.0;
  std::optional<StrokeVerdict> stroke;  // the stroke judge's verdict, where it had a cue
  bool ended = false;                   // the note ended in quiet
  std::optional<int> retunedCents;
  const char* retunedBy = nullptr;  // the rule that retuned it, other than its settled readings
  std::optional<int> tunedCents;    // the take's tuning changed here
  bool sounding = false;            // a note sounds after the step
  double notePitchCents = 0.0;      // the one that sounds
};

// Takes each decision as the tracker makes it.
class DecisionSink {
 public:
  virtual ~DecisionSink() = default;
  virtual void Take(const StepDecision& decision) = 0;
};

class NoteTracker {
 public:
  NoteTracker(const NoteTrackerSettings& settings, LevelGate gate);

  // Takes the next step; appends the events that it decided.
  void Add(const StepFeatures& features, std::vector<NoteEvent>& events);
  // Decides the remaining steps at the end of the sound and ends a note that
  // still sounds.
  void Finish(std::vector<NoteEvent>& events);
  // Every event before this time (centiseconds) has been given, except
  // those that OpenFrom still allows.
  double decidedUntilCs() const { return std::min(static_cast<double>(m_state.next), m_heldBackCs); }
  // A note may still be dated back to this time (centiseconds; not before
  // the steps kept): whoever takes the events can still place it. Without
  // it no event lies before decidedUntilCs().
  void OpenFrom(double timeCs);
  // The take's tuning off A 440 Hz (cents), in which its notes are named.
  void TuneTo(int tuningCents) { m_state.tuningCents = tuningCents; }
  // How long the notes so far took to settle after their onsets.
  const TakeSettling& settling() const { return m_settling; }
  // Hands every decision to `sink` (null: none), which outlives the tracker.
  void TraceTo(DecisionSink* sink) { m_trace = sink; }

 private:
  struct Pending {
    std::int64_t onsetIndex;
    double onsetCs;
    std::int64_t steadyIndex;
    const char* datedBy;
    bool heard;
  };
  void Decide(std::vector<NoteEvent>& events);
  // A new note at the step decided: a new pitch, or the note struck again.
  bool DecideStart(StepDecision& decision, std::vector<NoteEvent>& events);
  // The note ends where the level gate stays shut.
  bool EndsInQuiet(std::int64_t index) const;
  // The step decided joins the sounding note's level course and pitch band.
  void KeepNoteStep(std::int64_t index);
  // `overTailCents`: the note's pitch, where it was struck over the tail of
  // the one before (else its steady pitch from `steadyIndex`).
  // Returns the rule that kept its pitch off a later reading, if one did.
  const char* StartNote(std::int64_t steadyIndex, double timeCs, std::vector<NoteEvent>& events,
                        std::optional<double> overTailCents = std::nullopt);
  void EndNote(double timeCs, std::vector<NoteEvent>& events);
  // A new note's pitch: the median of its readings in view from its steady
  // pitch `around`, which begins at step `steadyIndex`.
  double PitchInView(std::int64_t steadyIndex, double around) const;
  // A new pitch steady from `steadyIndex`: where it holds (the look-ahead
  // now may show its true octave later), and the rule that kept it off the
  // held pitch read after it, if one did.
  struct NewPitch {
    std::int64_t steadyIndex;
    std::optional<double> steadyCents;
    const char* pitchBy;
  };
  NewPitch NewPitchFrom(std::int64_t steadyIndex) const;
  // Whether the pitch a new note steady from `steadyIndex` would start with
  // names the held note's semitone, in the take's tuning.
  bool NamesHeldNote(std::int64_t steadyIndex) const;
  // While the sounding note's start can still be placed: its pitch from the
  // latest readings, where a slow attack has settled.
  std::optional<int> Retune(std::vector<NoteEvent>& events);
  // The sounding note is the octave above that `change` holds.
  void RetuneToOctave(const PitchChange& change, StepDecision& decision, std::vector<NoteEvent>& events);

  NoteTrackerSettings m_settings;
  LevelGate m_gate;
  TrackState m_state;
  std::optional<Pending> m_pending;
  TakeSettling m_settling;
  DecisionSink* m_trace = nullptr;
  int m_tracedTuning = 0;
  // The start of a note that may yet be retuned an octave up: no line is
  // written from there until that is told.
  double m_heldBackCs = std::numeric_limits<double>::infinity();
};

#endif
