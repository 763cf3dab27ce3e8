#include "tools/zelqmidi/listen/retuning.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tools/zelqmidi/listen/pitch_units.h"

std::optional<RetunedPitch> FindRetune(const TrackState& state, const RetuneSettings& settings) {
  const SoundingNote& note = state.note;
  if (!note.sounding || note.startCs < static_cast<double>(state.openFrom)) return std::nullopt;
  std::vector<double> pitches;
  const std::int64_t latest = std::min(state.added, state.next + settings.retuneAheadSteps);
  const std::int64_t settled = std::max(note.steady, latest - settings.retuneSteps);
  for (std::int64_t i = settled; i < latest; ++i) {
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
  // Named in the take's tuning, as its lines name it.
  if (SemitoneOf(pitch - state.tuningCents) == SemitoneOf(note.pitchGiven - state.tuningCents)) return std::nullopt;
  return RetunedPitch{pitch, settled};
}

namespace {

// Cents from -50 to +49 that a pitch lies off its nearest semitone at A 440.
int OffSemitone(int cents) {
  const int span = kSemitoneCents;
  return ((cents + span / 2) % span + span) % span - span / 2;
}

// The tally's slot of a reading `off` cents from its semitone (-50 to 49).
std::size_t SlotOf(int off) {
  const int slot = off + kSemitoneCents / 2;
  return static_cast<std::size_t>(slot);
}

}  // namespace

void TakeTuning::Take(std::optional<double> pitchCents) {
  if (m_kept) return;  // the whole take's tuning is known: nothing to tally
  if (!pitchCents || !std::isfinite(*pitchCents)) {
    m_recent.clear();
    return;
  }
  m_recent.push_back(*pitchCents);
  if (m_recent.size() > m_settings.heldReadings) m_recent.pop_front();
  if (m_recent.size() < m_settings.heldReadings) return;
  m_sorted.assign(m_recent.begin(), m_recent.end());  // the buffer is kept: this runs on every step
  std::sort(m_sorted.begin(), m_sorted.end());
  const double median = MedianOfSorted(m_sorted.data(), m_sorted.size());
  for (double reading : m_recent) {
    if (std::fabs(reading - median) > m_settings.heldSpreadCents) return;
  }
  const double reading = std::fmod(m_recent.back(), 1e6);  // keeps the cast defined on any reading
  const int off = OffSemitone(static_cast<int>(std::lround(reading)));
  ++m_held[SlotOf(off)];
  ++m_heldSteps;
  if (m_heldSteps % m_settings.renewSteps == 0) m_found.reset();
}

int TakeTuning::cents() const {
  if (m_kept) return *m_kept;
  if (m_heldSteps < m_settings.leastHeldSteps) return 0;
  if (m_found) return *m_found;
  // The tuning nearest to every held reading, around the semitone: the
  // median on a circle of 100 cents.
  const int span = kSemitoneCents;
  int best = 0;
  std::int64_t bestDistance = -1;
  for (int tuning = -span / 2; tuning < span / 2; ++tuning) {
    std::int64_t distance = 0;
    for (int off = -span / 2; off < span / 2; ++off) {
      distance += m_held[SlotOf(off)] * std::abs(OffSemitone(off - tuning));
    }
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = tuning;
    }
  }
  // Between readings on either side of it (a vibrato), the middle: the
  // mean of the held readings near it.
  double offSum = 0.0;
  std::int64_t near = 0;
  for (int off = -span / 2; off < span / 2; ++off) {
    const int from = OffSemitone(off - best);
    if (std::abs(from) > m_settings.nearCents) continue;
    offSum += static_cast<double>(from) * static_cast<double>(m_held[SlotOf(off)]);
    near += m_held[SlotOf(off)];
  }
  if (near > 0) best = OffSemitone(best + static_cast<int>(std::lround(offSum / static_cast<double>(near))));
  m_found = std::abs(best) < m_settings.leastTuningCents ? 0 : best;
  return *m_found;
}
