#include "tools/zelqmidi/listen/pitch_change.h"

#include <cmath>

#include "tools/zelqmidi/listen/pitch_units.h"

namespace {

bool IsSameNote(const TrackState& state, const PitchChangeSettings& settings, std::int64_t, double cents) {
  if (!state.note.sounding) return false;
  return SemitoneOf(cents) == SemitoneOf(state.note.pitchCents) ||
         std::fabs(cents - state.note.pitchCents) < settings.changeCents;
}

bool IsOctaveError(const TrackState& state, const PitchChangeSettings&, std::int64_t index, double cents) {
  return OctaveAfter(state, index, cents).has_value();
}

// Whether a pitch lies a whole third, fourth... of the sounding note's
// frequency below it.
bool IsUndertoneOfHeldNote(const TrackState& state, const PitchChangeSettings& settings, std::int64_t, double cents) {
  const SoundingNote& note = state.note;
  if (!note.sounding || note.pitchCents - cents < settings.leastUndertoneCents) return false;
  for (int divisor = settings.leastUndertoneDivisor; divisor <= settings.mostUndertoneDivisor; ++divisor) {
    const double below = kOctaveCents * std::log2(static_cast<double>(divisor));
    if (std::fabs(note.pitchCents - cents - below) <= state.steadiness.steadyCents) return true;
  }
  return false;
}

// Whether the pitch read steady from step `index` holds only a few steps,
// after which the held note is read again. Until the steps that tell are in
// view, it may still be one.
bool IsPassingReading(const TrackState& state, const PitchChangeSettings& settings, std::int64_t index, double cents) {
  if (!state.note.sounding) return false;
  std::int64_t end = index;
  for (; end - index < settings.longestPassingSteps; ++end) {
    const TrackedStep* step = state.At(end);
    if (step == nullptr) return !state.finishing;
    if (!step->pitchCents || std::fabs(*step->pitchCents - cents) > state.steadiness.steadyCents) break;
  }
  if (end - index >= settings.longestPassingSteps) return false;
  for (std::int64_t i = end; i < end + state.steadiness.steadySteps; ++i) {
    const TrackedStep* step = state.At(i);
    if (step == nullptr) return !state.finishing;
    if (!step->pitchCents || !state.IsOnHeldNote(*step->pitchCents)) return false;
  }
  return true;
}

struct PitchVeto {
  const char* name;  // as the trace gives it
  bool (*vetoes)(const TrackState&, const PitchChangeSettings&, std::int64_t index, double cents);
};

// In this order: the first that applies decides.
constexpr PitchVeto kPitchVetoes[] = {
    {"the same note", IsSameNote},
    {"an octave error", IsOctaveError},
    {"an undertone of the held note", IsUndertoneOfHeldNote},
    {"a pitch passed by", IsPassingReading},
};

}  // namespace

std::optional<std::int64_t> OctaveAfter(const TrackState& state, std::int64_t index, double cents) {
  const int steadySteps = state.steadiness.steadySteps;
  const std::int64_t last = state.next + state.lookAheadSteps - steadySteps;
  for (std::int64_t j = index + steadySteps; j <= last; ++j) {
    const std::optional<double> later = state.SteadyPitchAt(j);
    if (later && std::fabs(std::fabs(*later - cents) - kOctaveCents) <= state.steadiness.steadyCents) return j;
  }
  return std::nullopt;
}

PitchSearch FindPitchChange(const TrackState& state, const PitchChangeSettings& settings, std::int64_t from,
                            std::int64_t last) {
  PitchSearch search;
  for (std::int64_t j = from; j <= last; ++j) {
    const std::optional<double> pitch = state.SteadyPitchAt(j);
    if (!pitch) continue;
    const PitchVeto* veto = nullptr;
    for (const PitchVeto& rule : kPitchVetoes) {
      if (rule.vetoes(state, settings, j, *pitch)) {
        veto = &rule;
        break;
      }
    }
    if (veto == nullptr) {
      search.change = PitchChange{j, *pitch};
      return search;
    }
    if (search.veto == nullptr && veto != &kPitchVetoes[0]) {
      search.veto = veto->name;
      search.vetoedCents = *pitch;
    }
  }
  return search;
}
