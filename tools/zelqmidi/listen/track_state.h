// What every stage of the note tracker reads: the steps in view around the
// one being decided, and the note that sounds. The tracker alone changes it;
// the stages (pitch-change finding, onset dating, the stroke judge,
// retuning) only read it.
#ifndef ZELQMIDI_TOOLS_LISTEN_TRACK_STATE_H
#define ZELQMIDI_TOOLS_LISTEN_TRACK_STATE_H

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <utility>

#include "tools/zelqmidi/listen/step_features.h"

// What a steady pitch is, for every stage.
struct SteadyPitchSettings {
  // A pitch holds when this many steps lie within steadyCents of their
  // median: 30 ms, long enough to pass over a detector's stray reading,
  // short enough for a sixteenth at tempo 200 (75 ms).
  int steadySteps = 3;
  // Within this of the median a pitch holds (cents): a vibrato of +-50 cents
  // at 6 Hz moves at most 19 cents a step, 35 over two.
  double steadyCents = 35.0;
  // A reading within this of the sounding note is the note (cents): its
  // vibrato's swing, not a neighbour a semitone away and more.
  double heldCents = 80.0;
  // A pitch this far from the sounding note (cents, near an octave or
  // more) may be an octave error of the detector...
  double octaveErrorCents = 950.0;
  // ...and holds only after this many steps (80 ms).
  int octaveErrorSteadySteps = 8;
};

// One step as the tracker keeps it.
struct TrackedStep {
  std::optional<double> pitchCents;  // only where the level gate passed
  double levelDb = 0.0;
  bool loud = false;  // the level gate passed
  std::optional<double> onsetCs;
  double attackCs = 0.0;  // where the onset's attack began
  double spectralChangeDb = 0.0;
  bool octaveBelowDetector = false;        // the pitch is the octave check's, an octave under the detector's
  std::optional<double> underCents;        // only where the level gate passed
  std::optional<HeldHalves> heldHalves{};  // only where the level gate passed
  std::optional<double> periodMismatch{};  // only where the level gate passed
};

// The note that sounds, or sounded last.
struct SoundingNote {
  bool sounding = false;
  double pitchCents = 0.0;                             // steady against vibrato
  std::int64_t start = 0;                              // its first step
  double startCs = 0.0;                                // the time its start event carries
  int pitchGiven = 0;                                  // the pitch its start (or retune) event carries
  double steadyPitch = 0.0;                            // its steady pitch when it was started
  bool afterMove = false;                              // it began as a move from another note still sounding
  std::optional<double> movedFromCents;                // that note's pitch
  std::int64_t steady = 0;                             // the first step of its steady pitch
  std::deque<std::pair<std::int64_t, double>> levels;  // (step, dB) of its decided steps, the latest
  std::deque<std::int64_t> courseMisses;               // its latest cues judged no stroke for its level's course alone
  std::optional<double> lowCents;                      // the lowest and highest pitch it has held
  std::optional<double> highCents;
  bool overTail = false;     // struck an octave over the tail of the note before, which its readings may still name
  bool keptOddPart = false;  // struck on the held pitch without renewing its odd part: maybe the octave above
};

struct TrackState {
  SteadyPitchSettings steadiness;
  int lookAheadSteps = 0;
  std::deque<TrackedStep> steps;  // steps[0] is step `first`
  std::int64_t first = 0;
  std::int64_t next = 0;     // the step being decided, or the next one
  std::int64_t added = 0;    // steps taken
  bool finishing = false;    // the sound has ended: no more steps come
  std::int64_t lastEnd = 0;  // the step where the last note ended
  std::int64_t openFrom = std::numeric_limits<std::int64_t>::max();
  SoundingNote note;
  int tuningCents = 0;  // the take's tuning, off A 440 Hz: where its semitones lie

  // The step kept at `index`, or null outside the steps kept.
  const TrackedStep* At(std::int64_t index) const;
  // The earliest step an event can still be given at: not before the steps
  // kept, nor before the start or end of a note already given.
  std::int64_t EarliestOpen() const;
  // The median pitch of the steps from `index` on, where they hold.
  std::optional<double> SteadyPitchAt(std::int64_t index) const;
  // Whether a pitch lies on the sounding note: near it, or within the band
  // of its vibrato so far.
  bool IsOnHeldNote(double cents) const;
};

#endif
