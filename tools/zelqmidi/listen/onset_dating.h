// The note tracker's second stage: when a note found by its steady pitch
// began. After silence, where the sound rose; out of a sounding note, the
// onset the detector heard nearest to where the pitch lag puts it.
#ifndef ZELQMIDI_TOOLS_LISTEN_ONSET_DATING_H
#define ZELQMIDI_TOOLS_LISTEN_ONSET_DATING_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "tools/zelqmidi/listen/track_state.h"

struct OnsetDatingSettings {
  // A slow voice's new pitch reads steady up to this many steps after its
  // onset (200 ms): dating it from there, not 70 ms before it held, took
  // choir rubato at half a grid step from .448 to .507.
  int slowPitchLagSteps = 20;
  // A new pitch reads steady at least this many steps after its onset: an
  // onset later than that is no onset of it.
  int shortestLagSteps = 2;
  // The detector reads a pitch this many steps after it sounds: 6, not 5,
  // took choir rubato at half a grid step from .572 to .596 and room from
  // .657 to .668.
  int readingLagSteps = 6;
  // The pitch heard under the old note reads a new note this many steps
  // after it began (1 to 4 on the dev renders, where the detector reads it
  // 4 to 20 steps after): 3 took choir dry from .672 to .683 and room from
  // .662 to .672 (2: .676 and .671, 4: .683 and .672, rubato lower).
  int underLagSteps = 3;
  // Heard so on its pitch (the median of those readings this near its
  // steady pitch, cents: a piano's partial left ringing under the note
  // before lay 42 cents off), an onset more than underOnsetSlackSteps after
  // the first of them is no onset of the new note: 3 and 20 took choir dry
  // from .683 to .703 and rubato at half a grid step from .598 to .611, room
  // held at .679 (2 steps or 35 cents: room .675 to .678); so also where the
  // old readings let go as early, rubato .582 to .598 and half a grid step
  // .611 to .624.
  double underOnPitchCents = 20.0;
  int underOnsetSlackSteps = 3;
  // An onset is looked for this many steps before the steady pitch
  // (300 ms): a choir's new pitch holds late.
  int onsetSearchSteps = 30;
  // An onset's level may still fall for this many steps, where the old note
  // lets go before the new one's attack leaps at least attackLeapDb in a
  // step: such an onset dates the note in the dip's step (a piano's quiet
  // tail stirred the detector 50 ms early).
  int letGoSteps = 6;
  double attackLeapDb = 8.0;
  // Such a note begins this far into the dip's step (its middle): the leap
  // lies between the dip and the step after it.
  double dipStepShare = 0.5;
  // An onset heard this many steps or more after where the old readings let
  // go is none of the new note's: a slow attack's detector fires on its
  // swell long after the note began, and the note begins where the old
  // readings put it. 30, the whole search: never; a take that settles
  // slowly sets it (the note tracker's settings for a slow take).
  int farOnsetSteps = 30;
};

// Where a note began, and how that was told.
struct OnsetDate {
  std::int64_t index = 0;  // the step it began in
  double timeCs = 0.0;
  const char* how = "";  // as the trace gives it
  bool heard = false;    // at an onset the detector heard
};

// How a note is dated where the onset heard lies long after the old
// readings let go, for the trace.
inline constexpr const char* kOnsetLongAfterOldReadingsRule =
    "where the old readings let go, the onset heard long after none of its own";

// The start of a new pitch that holds from step `steadyIndex`.
OnsetDate DateOnsetBefore(const TrackState& state, const OnsetDatingSettings& settings, std::int64_t steadyIndex);

// The time a note struck at the onset in step `index` starts: where its
// attack began, or after the dip where the old note let go.
double AttackTimeAt(const TrackState& state, const OnsetDatingSettings& settings, std::int64_t index);

// How long a take's notes take to settle: from an onset heard to where the
// new pitch holds, over the notes that move out of one another. A take that
// settles slowly (a choir's slow attack) is decided with a longer
// look-ahead and longer windows for a pitch to hold (the note tracker's
// settings for a slow take); a take that settles fast keeps the short
// ones, since every step more lets the next note into view.
struct TakeSettlingSettings {
  // Fewer settled notes than this tell nothing: a take that settles fast.
  std::int64_t leastNotes = 12;
  // Up to this median settling (steps) a take settles fast: every struck,
  // blown and bowed dev take settles in 3 to 6 steps on both sound fonts,
  // FluidR3's choir in 8 to 12, MuseScore's in 7 to 10.
  int fastSettleSteps = 6;
  // From this one on a take settles slowly; between the two, part way.
  int slowSettleSteps = 8;
};

class TakeSettling {
 public:
  explicit TakeSettling(const TakeSettlingSettings& settings = {}) : m_settings(settings) {}
  // A note that moved out of the one before, dated at an onset heard and
  // steady `lagSteps` after it.
  void Take(std::int64_t lagSteps);
  // The median settling in steps, if enough notes told it.
  std::optional<int> settleSteps() const;
  // How slowly the take settles: 0 fast (or not known), 1 slowly.
  double slowness() const;

 private:
  static constexpr std::size_t kLongestLagSteps = 64;
  TakeSettlingSettings m_settings;
  std::array<std::int64_t, kLongestLagSteps + 1> m_lags{};
  std::int64_t m_notes = 0;
};

#endif
