#include "tools/zelqmidi/listen/pitch_change.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/zelqmidi/listen/pitch_units.h"

namespace {

// Readings in a row on the held note that are the note again, not a stray one.
constexpr int kSwingReturnSteps = 2;

bool IsOnHeldSemitone(const TrackState& state, const PitchChangeSettings& settings, double cents) {
  return SemitoneOf(cents) == SemitoneOf(state.note.pitchCents) ||
         std::fabs(cents - state.note.pitchCents) < settings.changeCents;
}

bool IsSameNote(const TrackState& state, const PitchChangeSettings& settings, std::int64_t, double cents) {
  return state.note.sounding && IsOnHeldSemitone(state, settings, cents);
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

// Whether the held note is read again soon after the pitch steady from step
// `index`: the pitch did not hold, the note swung. Until the steps that tell
// are in view, it may still be a swing.
bool IsSwingOfHeldNote(const TrackState& state, const PitchChangeSettings& settings, std::int64_t index, double cents) {
  if (!state.note.sounding || std::fabs(cents - state.note.pitchCents) > settings.widestSwingCents) return false;
  // A note that falls quiet before the new pitch holds no more: the new
  // pitch is a note of its own.
  for (std::int64_t i = state.next; i < index; ++i) {
    const TrackedStep* step = state.At(i);
    if (step != nullptr && !step->loud) return false;
  }
  int onHeld = 0;
  for (std::int64_t i = index + state.steadiness.steadySteps; i < index + settings.holdingSteps; ++i) {
    const TrackedStep* step = state.At(i);
    if (step == nullptr) return !state.finishing;
    const bool held = step->pitchCents &&
                      std::fabs(*step->pitchCents - state.note.pitchCents) <= state.steadiness.steadyCents;
    onHeld = held ? onHeld + 1 : 0;
    if (onHeld == kSwingReturnSteps) return true;
  }
  return false;
}

// The lowest and highest of the odd and even parts (dB) of a note held at
// `heldCents`, over the steps whose window was split at its period.
struct HalvesRange {
  int steps = 0;
  double lowestOddDb = 0.0;
  double highestOddDb = 0.0;
  double lowestEvenDb = 0.0;
  double highestEvenDb = 0.0;
};

HalvesRange RangeOfHalves(const TrackState& state, std::int64_t from, std::int64_t to, double heldCents) {
  HalvesRange range;
  for (std::int64_t i = from; i < to; ++i) {
    const TrackedStep* step = state.At(i);
    if (step == nullptr || !step->heldHalves ||
        std::fabs(step->heldHalves->heldCents - heldCents) > state.steadiness.steadyCents) {
      continue;
    }
    const HeldHalves& halves = *step->heldHalves;
    if (range.steps++ == 0) {
      range.lowestOddDb = range.highestOddDb = halves.oddDb;
      range.lowestEvenDb = range.highestEvenDb = halves.evenDb;
    }
    range.lowestOddDb = std::min(range.lowestOddDb, halves.oddDb);
    range.highestOddDb = std::max(range.highestOddDb, halves.oddDb);
    range.lowestEvenDb = std::min(range.lowestEvenDb, halves.evenDb);
    range.highestEvenDb = std::max(range.highestEvenDb, halves.evenDb);
  }
  return range;
}

// Whether the pitch steady from step `index` is the tail of the note before,
// still read under a note struck an octave over it: an octave below it, and
// the octave check's or before the note has been read as itself; or, near
// an octave below it (a tail read a little off), while the tail's odd part,
// from the stroke to where that pitch holds, has risen no higher than where
// it was before the stroke (the note before struck again renews it).
bool IsTailUnderHeldNote(const TrackState& state, const PitchChangeSettings& settings, std::int64_t index,
                         double cents) {
  const SoundingNote& note = state.note;
  if (!note.sounding || !note.overTail) return false;
  const double tailCents = note.pitchCents - kOctaveCents;
  if (std::fabs(tailCents - cents) > state.steadiness.heldCents) return false;
  // A note struck over the tail is steady from its stroke.
  const HalvesRange before = RangeOfHalves(state, note.steady - settings.oddBeforeSteps, note.steady, tailCents);
  const HalvesRange since = RangeOfHalves(state, note.steady, index + state.steadiness.steadySteps, tailCents);
  if (before.steps >= settings.leastHalvesBefore && since.steps >= settings.leastHalvesAfter &&
      since.highestOddDb - before.lowestOddDb <= settings.mostOddRiseDb) {
    return true;
  }
  if (std::fabs(tailCents - cents) > state.steadiness.steadyCents) return false;
  if (const TrackedStep* step = state.At(index); step != nullptr && step->octaveBelowDetector) return true;
  for (std::int64_t i = note.start; i < index; ++i) {
    const TrackedStep* step = state.At(i);
    if (step != nullptr && step->pitchCents &&
        std::fabs(*step->pitchCents - note.pitchCents) <= state.steadiness.steadyCents) {
      return false;
    }
  }
  return true;
}

// Whether the pitch steady from step `index` is the note moved from, still
// ringing under the held note and read an octave below it, within the
// reach of its swing (its release drifts: a choir's G5 -19 read as G4 +24).
bool IsMovedFromOctaveLow(const TrackState& state, const PitchChangeSettings& settings, std::int64_t index,
                          double cents) {
  const SoundingNote& note = state.note;
  if (!note.sounding || !note.movedFromCents || index - note.start > settings.movedFromRingSteps) return false;
  return std::fabs(*note.movedFromCents - kOctaveCents - cents) <= state.steadiness.heldCents;
}

// Whether the pitch steady from step `index` is the room's tail of the note
// that ended, risen through the level gate again as it fades.
bool IsTailOfNoteEnded(const TrackState& state, const PitchChangeSettings& settings, std::int64_t index, double cents) {
  const SoundingNote& note = state.note;
  if (note.sounding || note.levels.empty() || !IsOnHeldSemitone(state, settings, cents)) return false;
  std::int64_t rise = index;
  while (state.At(rise - 1) != nullptr && state.At(rise - 1)->loud) --rise;
  bool loudBefore = false;
  for (std::int64_t i = rise - 1; i >= rise - settings.tailReturnSteps && !loudBefore; --i) {
    const TrackedStep* step = state.At(i);
    if (step == nullptr) return false;
    loudBefore = step->loud;
  }
  if (!loudBefore) return false;
  // A tail only fades: it comes back under the note and under where the
  // note was as it faded out.
  const std::int64_t lastStep = note.levels.back().first;
  double noteLoudestDb = note.levels.front().second;
  double fadingLoudestDb = note.levels.back().second;
  for (const auto& [step, levelDb] : note.levels) {
    noteLoudestDb = std::max(noteLoudestDb, levelDb);
    if (step > lastStep - settings.tailFadingSteps) fadingLoudestDb = std::max(fadingLoudestDb, levelDb);
  }
  const double loudestDb = std::min(noteLoudestDb - settings.tailBelowDb, fadingLoudestDb);
  for (std::int64_t i = rise; i < rise + settings.tailViewSteps; ++i) {
    const TrackedStep* step = state.At(i);
    // Until the steps that tell are in view it may still be the tail; past
    // the end of the sound nothing louder comes.
    if (step == nullptr) return !state.finishing;
    if (step->loud && step->levelDb > loudestDb) return false;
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
    {"the room's tail of the note that ended", IsTailOfNoteEnded},
    {"an octave error", IsOctaveError},
    {"the tail of the note before, under this one", IsTailUnderHeldNote},
    {"the note moved from, an octave low under this one", IsMovedFromOctaveLow},
    {"an undertone of the held note", IsUndertoneOfHeldNote},
    {"a pitch passed by", IsPassingReading},
    {"a swing of the held note", IsSwingOfHeldNote},
};

}  // namespace

namespace {

NewNoteOctave FirstOctaveAfter(const TrackState& state, std::int64_t index, double cents, bool skipHeldNote) {
  NewNoteOctave found;
  const int steadySteps = state.steadiness.steadySteps;
  const std::int64_t last = state.next + state.lookAheadSteps - steadySteps;
  for (std::int64_t j = index + steadySteps; j <= last; ++j) {
    const std::optional<double> later = state.SteadyPitchAt(j);
    if (!later || std::fabs(std::fabs(*later - cents) - kOctaveCents) > state.steadiness.steadyCents) continue;
    if (skipHeldNote && state.note.sounding && SemitoneOf(*later) == SemitoneOf(state.note.pitchCents)) {
      found.passedHeldPitch = true;
      continue;
    }
    found.index = j;
    return found;
  }
  return found;
}

}  // namespace

std::optional<std::int64_t> OctaveAfter(const TrackState& state, std::int64_t index, double cents) {
  return FirstOctaveAfter(state, index, cents, false).index;
}

NewNoteOctave OctaveOfNewNote(const TrackState& state, std::int64_t index, double cents) {
  return FirstOctaveAfter(state, index, cents, true);
}

namespace {

// The readings on `cents` from step `from` to before `to`.
struct ReadingsOnPitch {
  int on = 0;       // how many
  int below = 0;    // of them the octave check's
  int backOwn = 0;  // the detector's own again after one of the octave check's
};

ReadingsOnPitch CountReadings(const TrackState& state, std::int64_t from, std::int64_t to, double cents) {
  ReadingsOnPitch readings;
  for (std::int64_t i = from; i < to; ++i) {
    const TrackedStep* step = state.At(i);
    if (step == nullptr || !step->pitchCents || std::fabs(*step->pitchCents - cents) > state.steadiness.steadyCents) {
      continue;
    }
    ++readings.on;
    if (step->octaveBelowDetector) {
      ++readings.below;
    } else if (readings.below > 0) {
      ++readings.backOwn;
    }
  }
  return readings;
}

// How far the held note's odd and even parts rose at a stroke at step
// `index` on its pitch (dB), where enough steps tell.
struct HalvesRise {
  double oddDb = 0.0;
  double evenDb = 0.0;
  double oddFadeDb = 0.0;  // how far the odd part's lowest after the stroke lies under its lowest before
  // Once the stroke's attack is over, how far each part's highest lies over
  // its highest just before the stroke (none where too few steps tell).
  std::optional<double> oddLateDb;
  std::optional<double> evenLateDb;
};

std::optional<HalvesRise> RiseAtStroke(const TrackState& state, const PitchChangeSettings& settings,
                                       std::int64_t index) {
  const double held = state.note.pitchCents;
  const HalvesRange before = RangeOfHalves(state, index - settings.oddBeforeSteps, index, held);
  const HalvesRange after = RangeOfHalves(state, index, index + settings.oddAfterSteps, held);
  if (before.steps < settings.leastHalvesBefore || after.steps < settings.leastHalvesAfter) return std::nullopt;
  HalvesRise rise{after.highestOddDb - before.lowestOddDb, after.highestEvenDb - before.lowestEvenDb,
                  before.lowestOddDb - after.lowestOddDb, std::nullopt, std::nullopt};
  const HalvesRange note = RangeOfHalves(state, index - settings.heldBeforeSteps, index, held);
  const HalvesRange late = RangeOfHalves(state, index + settings.lateFromSteps, index + settings.oddAfterSteps, held);
  if (note.steps >= settings.leastHalvesBefore && late.steps >= settings.leastHalvesAfter) {
    rise.oddLateDb = late.highestOddDb - note.highestOddDb;
    rise.evenLateDb = late.highestEvenDb - note.highestEvenDb;
  }
  return rise;
}

// The rule by which a stroke at step `index` on the held pitch renews only
// the even part of the held note's sound (the note struck is the octave
// above it), or none. An odd part that fades besides (the held note ended)
// tells it sooner; so does one that stays under the note before the dip.
const char* RenewsOnlyTheOctave(const TrackState& state, const PitchChangeSettings& settings, std::int64_t index) {
  const std::optional<HalvesRise> rise = RiseAtStroke(state, settings, index);
  if (!rise) return nullptr;
  const double evenOverOdd = rise->evenDb - rise->oddDb;
  if (rise->oddDb <= settings.mostOddRiseDb &&
      (evenOverOdd >= settings.leastEvenOverOddDb ||
       (rise->oddFadeDb >= settings.leastOddFadeDb && evenOverOdd >= settings.leastEvenOverOddWhileFadingDb))) {
    return "an octave over the tail of the note before, whose odd harmonics it did not renew";
  }
  if (rise->oddLateDb && rise->evenLateDb && *rise->oddLateDb <= -settings.leastOddUnderDb &&
      *rise->evenLateDb - *rise->oddLateDb >= settings.leastEvenOverOddLateDb) {
    return "an octave over the tail of the note before, whose odd harmonics stayed under the note's";
  }
  return nullptr;
}

}  // namespace

std::optional<OverTail> OctaveOverTail(const TrackState& state, const PitchChangeSettings& settings,
                                       std::int64_t index) {
  const SoundingNote& note = state.note;
  if (!note.sounding) return std::nullopt;
  const double above = note.pitchCents + kOctaveCents;
  if (const char* rule = RenewsOnlyTheOctave(state, settings, index)) return OverTail{above, rule};
  const ReadingsOnPitch after = CountReadings(state, index, state.added, note.pitchCents);
  const ReadingsOnPitch own = CountReadings(state, std::max(note.steady, index - settings.ownReadingSteps), index,
                                            note.pitchCents);
  if (after.on < settings.overTailReadings || own.on < settings.overTailReadings) return std::nullopt;
  if (after.below < settings.overTailShare * after.on || own.below > settings.ownShare * own.on) return std::nullopt;
  // A tail only fades: once the octave check's, the readings on the held
  // pitch do not turn back into the detector's own (a re-struck note's
  // attack, whose second harmonic is strong for a moment, does).
  if (after.backOwn > 0) return std::nullopt;
  return OverTail{above, "an octave over the tail of the note before, read an octave under it"};
}

bool KeepsOddPart(const TrackState& state, const PitchChangeSettings& settings, std::int64_t index) {
  const std::optional<HalvesRise> rise = RiseAtStroke(state, settings, index);
  return rise && rise->oddDb <= settings.mostOddRiseDb;
}

bool IsLateOctaveOfNote(const TrackState& state, const PitchChangeSettings& settings, const PitchChange& change,
                        bool onsetHeard) {
  const SoundingNote& note = state.note;
  return note.sounding && note.keptOddPart && !onsetHeard &&
         std::fabs(change.cents - note.pitchCents - kOctaveCents) <= state.steadiness.heldCents &&
         change.steadyIndex - note.start <= settings.lateOctaveSteps &&
         note.startCs >= static_cast<double>(state.openFrom);
}

std::optional<PitchChange> FindLateOctave(const TrackState& state, const PitchChangeSettings& settings,
                                          std::int64_t from, std::int64_t last) {
  const SoundingNote& note = state.note;
  if (!note.sounding || !note.keptOddPart) return std::nullopt;
  const double above = note.pitchCents + kOctaveCents;
  std::vector<double> run;
  for (std::int64_t j = from; j <= last; ++j) {
    run.clear();
    for (std::int64_t i = j; i < j + settings.lateOctaveReadings; ++i) {
      const TrackedStep* step = state.At(i);
      if (step == nullptr || !step->pitchCents || std::fabs(*step->pitchCents - above) > state.steadiness.heldCents) {
        break;
      }
      run.push_back(*step->pitchCents);
    }
    if (run.size() < static_cast<std::size_t>(settings.lateOctaveReadings)) continue;
    const double median = Median(run);
    if (std::all_of(run.begin(), run.end(),
                    [&](double cents) { return std::fabs(cents - median) <= state.steadiness.steadyCents; })) {
      return PitchChange{j, median};
    }
  }
  return std::nullopt;
}

bool ReadsOctaveAbove(const TrackState& state, std::int64_t from, std::int64_t to) {
  for (std::int64_t i = from; i < to; ++i) {
    const TrackedStep* step = state.At(i);
    if (step != nullptr && step->pitchCents &&
        std::fabs(*step->pitchCents - state.note.pitchCents - kOctaveCents) <= state.steadiness.heldCents) {
      return true;
    }
  }
  return false;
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
