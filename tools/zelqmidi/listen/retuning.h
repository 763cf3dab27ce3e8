// The note tracker's fourth stage: while the sounding note's start can still
// be placed, its pitch from the latest readings, where a slow attack (a
// choir's) has settled on another semitone than the one it began on.
#ifndef ZELQMIDI_TOOLS_LISTEN_RETUNING_H
#define ZELQMIDI_TOOLS_LISTEN_RETUNING_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "tools/zelqmidi/listen/pitch_units.h"
#include "tools/zelqmidi/listen/track_state.h"

struct RetuneSettings {
  // A note just begun is retuned from its latest this many readings...
  std::int64_t retuneSteps = 12;
  // ...of which up to one in this many may stray (a choir's beats kept slow
  // attacks on the semitone they began on).
  std::size_t strayShare = 4;
  // The latest readings end this many steps after the step decided (160
  // ms, as far as the default look-ahead sees): further into a longer one
  // they are already the next note's (a trumpet's G6 of 150 ms was retuned
  // to the F#6 after it). With the choir's look-ahead of 320 ms it took
  // FluidR3's choir from .740 to .743 dry and from .666 to .674 on rubato
  // at half a grid step, MuseScore's from .788 to .798 dry.
  std::int64_t retuneAheadSteps = 16;
};

struct RetunedPitch {
  int pitchCents = 0;
  std::int64_t settledFrom = 0;  // the readings' first step: the attack before it starts no note of its own
};

// The pitch the sounding note holds after all, if another semitone than the
// one given.
std::optional<RetunedPitch> FindRetune(const TrackState& state, const RetuneSettings& settings);

// The take's own tuning: a choir (or any player) may sit tens of cents off
// A 440 Hz for the whole take, and its notes are named from where it is
// tuned, not from where the boundary between two semitones lies at A 440.
// Heard from the readings where a tone holds (a settled note, not its
// scoop or its passing pitches), as a running estimate: a live take names
// its first notes at A 440 until enough of them have settled.
struct TakeTuningSettings {
  // Readings in a row within heldSpreadCents of their median hold (50 ms).
  std::size_t heldReadings = 5;
  double heldSpreadCents = 20.0;
  // The tuning is told only from this many held readings (3 s of settled
  // tone): fewer, and one flat note would rename the next.
  std::int64_t leastHeldSteps = 300;
  // The tuning lies amid the held readings this near it (cents): a
  // vibrato's two sides, not the neighbours of a note sung off.
  int nearCents = 20;
  // A tuning nearer A 440 than this (cents) names the notes at A 440:
  // FluidR3's choir, whose samples sit from 30 cents flat to 10 sharp by
  // key, lost dry .708 to .700 and room .689 to .680 named 10 cents flat;
  // a take sung 40 cents flat went from .364 to .657 named at its tuning.
  int leastTuningCents = 15;
  // The estimate is renewed after this many more held readings (0.5 s):
  // each renewal weighs 100 tunings against 100 bins, which on every step
  // cost 0.09 s of CPU per audio minute.
  std::int64_t renewSteps = 50;
};

class TakeTuning {
 public:
  explicit TakeTuning(const TakeTuningSettings& settings = {}) : m_settings(settings) {}
  // Takes the next step's reading (cents; none: no tone).
  void Take(std::optional<double> pitchCents);
  // The tuning found over the whole take (a file's first pass): kept.
  void KeepAt(int tuningCents) { m_kept = tuningCents; }
  // How far the take's semitones sit from A 440's (cents, -50 to +49).
  int cents() const;

 private:
  TakeTuningSettings m_settings;
  std::deque<double> m_recent;
  std::vector<double> m_sorted;  // m_recent in order, for its median
  // Held readings by their cents off A 440's nearest semitone (0: -50).
  std::array<std::int64_t, std::size_t{kSemitoneCents}> m_held{};
  std::int64_t m_heldSteps = 0;
  std::optional<int> m_kept;
  mutable std::optional<int> m_found;  // the estimate, until it is renewed
};

#endif
