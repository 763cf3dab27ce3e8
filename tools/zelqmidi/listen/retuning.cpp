#include "tools/zelqmidi/listen/retuning.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/zelqmidi/listen/pitch_units.h"

std::optional<RetunedPitch> FindRetune(const TrackState& state, const RetuneSettings& settings) {
  const SoundingNote& note = state.note;
  if (!note.sounding || note.startCs < static_cast<double>(state.openFrom)) return std::nullopt;
  std::vector<double> pitches;
  const std::int64_t settled = std::max(note.steady, state.added - settings.retuneSteps);
  for (std::int64_t i = settled; i < state.added; ++i) {
    const TrackedStep* step = state.At(i);
    if (step != nullptr && step->pitchCents &&
        std::fabs(*step->pitchCents - note.steadyPitch) <= state.steadiness.heldCents) {
      pitches.push_back(*step->pitchCents);
    }
  }
  // At least half of them near the note: else it has not settled yet.
  if (pitches.size() < static_cast<std::size_t>(settings.retuneSteps / 2)) return std::nullopt;
  const double median = Median(pitches);
  // A stray reading (a choir's beat) does not keep the note from its pitch.
  std::size_t apart = 0;
  for (double reading : pitches) apart += std::fabs(reading - median) > state.steadiness.steadyCents ? 1 : 0;
  if (apart * settings.strayShare > pitches.size()) return std::nullopt;  // not one pitch yet
  const int pitch = static_cast<int>(std::lround(median));
  if (SemitoneOf(pitch) == SemitoneOf(note.pitchGiven)) return std::nullopt;
  return RetunedPitch{pitch, settled};
}
