// The note tracker's fourth stage: while the sounding note's start can still
// be placed, its pitch from the latest readings, where a slow attack (a
// choir's) has settled on another semitone than the one it began on.
#ifndef ZELQMIDI_TOOLS_LISTEN_RETUNING_H
#define ZELQMIDI_TOOLS_LISTEN_RETUNING_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tools/zelqmidi/listen/track_state.h"

struct RetuneSettings {
  // A note just begun is retuned from its latest this many readings...
  std::int64_t retuneSteps = 12;
  // ...of which up to one in this many may stray (a choir's beats kept slow
  // attacks on the semitone they began on).
  std::size_t strayShare = 4;
};

struct RetunedPitch {
  int pitchCents = 0;
  std::int64_t settledFrom = 0;  // the readings' first step: the attack before it starts no note of its own
};

// The pitch the sounding note holds after all, if another semitone than the
// one given.
std::optional<RetunedPitch> FindRetune(const TrackState& state, const RetuneSettings& settings);

#endif
