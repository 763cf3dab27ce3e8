#include "tools/zelqmidi/listen/onset_dating.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "tools/zelqmidi/listen/pitch_units.h"

namespace {

// After silence the note begins where the sound rises through the gate;
// also when the sounding note has still to end in a silence before it. The
// rise's step, or -1 when the note comes out of a sounding one.
std::int64_t RiseBefore(const TrackState& state, std::int64_t steadyIndex, std::int64_t earliest) {
  std::int64_t rise = steadyIndex;
  while (rise > earliest && state.At(rise - 1) != nullptr && state.At(rise - 1)->loud) --rise;
  if (!state.note.sounding || (rise > earliest && state.At(rise - 1) != nullptr)) return rise;
  return -1;
}

// Where the pitch left the sounding note for good: a glide between two
// notes (a choir) starts at the onset, long before the new pitch holds.
// Within the band of pitches the note has held, a vibrato is still the note.
std::int64_t DepartureBefore(const TrackState& state, std::int64_t steadyIndex, std::int64_t earliest) {
  std::int64_t departure = steadyIndex;
  while (departure > earliest) {
    const TrackedStep* step = state.At(departure - 1);
    if (step == nullptr || !step->pitchCents || state.IsOnHeldNote(*step->pitchCents)) break;
    --departure;
  }
  return departure;
}

// While the detector still reads the sounding note, the new one has at most
// just begun: its window still holds mostly the old sound. It may read the
// new pitch and then the old one again for a few steps (the old note's tail
// against a slow attack): only the old readings before the new pitch was
// first read bound its start. The earliest step the new note may begin in,
// and whether the pitch heard under the old note moved it earlier.
struct StartBound {
  std::int64_t index = 0;
  bool heardUnder = false;
  // Where the new pitch was first heard under the old note, if it was first
  // heard so and on its pitch.
  std::optional<std::int64_t> heardFrom;
};

StartBound NotBefore(const TrackState& state, const OnsetDatingSettings& settings, std::int64_t steadyIndex,
                     std::int64_t earliest) {
  std::int64_t firstNew = steadyIndex;
  std::int64_t firstHeard = steadyIndex;
  bool heardOnPitch = false;
  if (const std::optional<double> arrived = state.SteadyPitchAt(steadyIndex)) {
    auto isNewPitch = [&](std::optional<double> cents) {
      return cents && !state.IsOnHeldNote(*cents) &&
             std::fabs(*cents - *arrived) < std::fabs(*cents - state.note.pitchCents);
    };
    auto isNew = [&](std::int64_t index) {
      const TrackedStep* step = state.At(index);
      return step != nullptr && isNewPitch(step->pitchCents);
    };
    // Or heard on it under the old note.
    auto isUnder = [&](std::int64_t index) {
      const TrackedStep* step = state.At(index);
      return step != nullptr && step->underCents &&
             std::fabs(*step->underCents - *arrived) <= state.steadiness.heldCents;
    };
    auto isHeard = [&](std::int64_t index) { return isNew(index) || isUnder(index); };
    // The first of the readings that lead to the steady pitch: two in a row,
    // a single one may be a stray.
    auto firstOf = [&](auto&& reads) {
      std::int64_t first = steadyIndex;
      std::int64_t others = 0;
      for (std::int64_t index = steadyIndex - 1; index >= earliest && others <= settings.readingLagSteps; --index) {
        if (reads(index) && reads(index + 1)) {
          first = index;
          others = 0;
        } else if (!reads(index)) {
          ++others;
        }
      }
      return first;
    };
    firstNew = firstOf(isNew);
    firstHeard = firstOf(isHeard);
    // First heard under the old note, and there on the new pitch.
    std::vector<double> under;
    for (std::int64_t index = firstHeard; index < steadyIndex; ++index) {
      if (isUnder(index)) under.push_back(*state.At(index)->underCents);
    }
    heardOnPitch = firstHeard < steadyIndex && isUnder(firstHeard) &&
                   std::fabs(Median(under) - *arrived) <= settings.underOnPitchCents;
  }
  std::int64_t bound = earliest;
  for (std::int64_t index = firstNew - 1; index >= earliest; --index) {
    const TrackedStep* step = state.At(index);
    if (step != nullptr && step->pitchCents && state.IsOnHeldNote(*step->pitchCents)) {
      bound = std::max(earliest, index - settings.readingLagSteps);
      break;
    }
  }
  // Heard under the old note (a slow attack under its release), the new
  // pitch has begun, however long the old one is still read.
  const std::int64_t heard = std::max(earliest, firstHeard - settings.underLagSteps);
  if (!(heard < bound))
    return StartBound{bound, false, heardOnPitch ? std::optional<std::int64_t>(firstHeard) : std::nullopt};
  return StartBound{heard, true, heardOnPitch ? std::optional<std::int64_t>(firstHeard) : std::nullopt};
}

}  // namespace

OnsetDate DateOnsetBefore(const TrackState& state, const OnsetDatingSettings& settings, std::int64_t steadyIndex) {
  const std::int64_t earliest = std::max(state.EarliestOpen(), steadyIndex - settings.onsetSearchSteps);
  if (const std::int64_t rise = RiseBefore(state, steadyIndex, earliest); rise >= 0) {
    return OnsetDate{rise, static_cast<double>(rise), "where the sound rose"};
  }
  const std::int64_t departure = DepartureBefore(state, steadyIndex, earliest);
  const StartBound start = NotBefore(state, settings, steadyIndex, earliest);
  const std::int64_t notBefore = start.index;
  // Where the new pitch began at the latest: a slow voice's reads steady
  // long after its onset, but not before the detector has let go of the old;
  // heard under the old note on its pitch before the old readings let go,
  // where it was heard so (choir dry .703 to .708, room .679 to .689).
  const std::int64_t guess = start.heardUnder && start.heardFrom
                                 ? notBefore
                                 : std::max(notBefore, std::min(departure, steadyIndex - settings.slowPitchLagSteps));
  std::int64_t best = -1;
  // An onset heard well after the new pitch was already heard under the old
  // note, on its pitch, is none of its own (a choir's detector peaks late).
  std::int64_t lastOnset = steadyIndex - settings.shortestLagSteps;
  if (start.heardFrom) lastOnset = std::min(lastOnset, *start.heardFrom + settings.underOnsetSlackSteps);
  for (std::int64_t index = notBefore; index <= lastOnset; ++index) {
    const TrackedStep* step = state.At(index);
    if (step != nullptr && step->onsetCs && (best < 0 || std::llabs(index - guess) < std::llabs(best - guess))) {
      best = index;
    }
  }
  if (best >= 0) {
    const double timeCs = AttackTimeAt(state, settings, best);
    if (guess == notBefore && timeCs - static_cast<double>(guess) >= settings.farOnsetSteps) {
      return OnsetDate{guess, static_cast<double>(guess), kOnsetLongAfterOldReadingsRule};
    }
    return OnsetDate{static_cast<std::int64_t>(timeCs), timeCs,
                     start.heardUnder ? "by the onset heard, its pitch heard under the old note" : "by the onset heard",
                     true};
  }
  return OnsetDate{
      guess, static_cast<double>(guess),
      start.heardUnder ? "by its pitch heard under the old note, no onset heard" : "by the pitch lag, no onset heard"};
}

double AttackTimeAt(const TrackState& state, const OnsetDatingSettings& settings, std::int64_t index) {
  // Where its attack began, if events can still be given there.
  const double attack = std::max(state.At(index)->attackCs, static_cast<double>(state.EarliestOpen()));
  // Unless the level still falls after the onset and then leaps: the
  // detector heard the old note let go (or a stir in a piano's quiet tail),
  // and the new note's attack follows the dip.
  std::int64_t dip = -1;
  for (std::int64_t i = index; i <= index + settings.letGoSteps; ++i) {
    const TrackedStep* step = state.At(i);
    if (step != nullptr && std::isfinite(step->levelDb) && (dip < 0 || step->levelDb < state.At(dip)->levelDb)) {
      dip = i;
    }
  }
  if (dip <= index) return attack;
  const TrackedStep* next = state.At(dip + 1);
  if (next == nullptr || next->levelDb < state.At(dip)->levelDb + settings.attackLeapDb) return attack;
  return std::max(attack, static_cast<double>(dip) + settings.dipStepShare);
}

void TakeSettling::Take(std::int64_t lagSteps) {
  ++m_lags[static_cast<std::size_t>(std::clamp<std::int64_t>(lagSteps, 0, kLongestLagSteps))];
  ++m_notes;
}

std::optional<int> TakeSettling::settleSteps() const {
  if (m_notes < m_settings.leastNotes) return std::nullopt;
  std::int64_t below = 0;
  for (std::size_t lag = 0; lag < m_lags.size(); ++lag) {
    below += m_lags[lag];
    if (2 * below >= m_notes) return static_cast<int>(lag);
  }
  return static_cast<int>(kLongestLagSteps);
}

double TakeSettling::slowness() const {
  const std::optional<int> settle = settleSteps();
  if (!settle || *settle <= m_settings.fastSettleSteps) return 0.0;
  if (*settle >= m_settings.slowSettleSteps) return 1.0;
  return static_cast<double>(*settle - m_settings.fastSettleSteps) /
         static_cast<double>(m_settings.slowSettleSteps - m_settings.fastSettleSteps);
}
