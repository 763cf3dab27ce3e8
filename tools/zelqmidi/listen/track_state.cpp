/*
 * Answers questions about the kept steps and the sounding note without changing either. Step
 * numbers are absolute; At maps them into the deque and gives null outside it, which SteadyPitchAt
 * relies on when too few steps have come.
 */
#include "tools/zelqmidi/listen/track_state.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/zelqmidi/listen/pitch_units.h"

const TrackedStep* TrackState::At(std::int64_t index) const {
  if (index < first || index >= added) return nullptr;
  return &steps[static_cast<std::size_t>(index - first)];
}

// While openFrom keeps its default maximum, this is `next`.
std::int64_t TrackState::EarliestOpen() const {
  // The events stay in time order.
  return std::min(next, std::max({openFrom, first, lastEnd, note.start + 1}));
}

std::optional<double> TrackState::SteadyPitchAt(std::int64_t index) const {
  const TrackedStep* firstStep = At(index);
  if (firstStep == nullptr || !firstStep->pitchCents) return std::nullopt;
  // With the default settings, a reading 1200 cents from the sounding note needs 8 agreeing steps,
  // one 200 cents away only 3.
  const bool leap = note.sounding && std::fabs(*firstStep->pitchCents - note.pitchCents) >= steadiness.octaveErrorCents;
  const int needed = leap ? steadiness.octaveErrorSteadySteps : steadiness.steadySteps;
  std::vector<double> pitches;
  for (int i = 0; i < needed; ++i) {
    const TrackedStep* step = At(index + i);
    if (step == nullptr || !step->pitchCents) return std::nullopt;
    pitches.push_back(*step->pitchCents);
  }
  const double median = Median(pitches);
  for (double pitch : pitches) {
    if (std::fabs(pitch - median) > steadiness.steadyCents) return std::nullopt;
  }
  return median;
}

bool TrackState::IsOnHeldNote(double cents) const {
  if (std::fabs(cents - note.pitchCents) <= steadiness.steadyCents) return true;
  // highCents is read unchecked, so it must be set whenever lowCents is.
  return note.lowCents && cents >= *note.lowCents && cents <= *note.highCents;
}
