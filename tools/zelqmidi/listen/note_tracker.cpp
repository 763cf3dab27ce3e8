/*
 * Buffers the steps in m_state and decides them one by one in order, each only once enough later
 * steps are in view, or at the end of the sound. Add gates a step, stores it and runs Decide on
 * the steps that are due; Finish runs it on the rest. Decide first looks for a start, then for an
 * end in quiet, then updates the sounding note and its pitch. The stages share m_state, whose
 * steps are addressed by their number since the start of the sound, and m_pending carries a new
 * pitch that was seen before its onset's step was reached.
 */
#include "tools/zelqmidi/listen/note_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/zelqmidi/listen/pitch_units.h"

// Each value moves in a straight line from its default at slowness 0 to the slow one at slowness
// 1, rounded to whole steps. At slowness 0.5 the look-ahead is 15 + lround(0.5 * 17) = 15 + 9 =
// 24.
NoteTrackerSettings SettingsFor(const TakeSettling& settling, const SlowTakeSettings& slow) {
  NoteTrackerSettings settings;
  const double slowness = settling.slowness();
  auto between = [slowness](int fast, int slowest) {
    return fast + static_cast<int>(std::lround(slowness * (slowest - fast)));
  };
  settings.lookAheadSteps = between(settings.lookAheadSteps, slow.lookAheadSteps);
  settings.change.holdingSteps = between(settings.change.holdingSteps, slow.holdingSteps);
  settings.change.longestPassingSteps = between(settings.change.longestPassingSteps, slow.longestPassingSteps);
  settings.change.movedFromRingSteps = between(settings.change.movedFromRingSteps, slow.movedFromRingSteps);
  settings.onsets.farOnsetSteps = between(settings.onsets.farOnsetSteps, slow.farOnsetSteps);
  // Runs the other way round from the rest: the default is the value for a slow take, and the fast
  // end comes from `slow`.
  settings.strokes.settlingSteps = between(slow.fastSettlingSteps, settings.strokes.settlingSteps);
  return settings;
}

NoteTracker::NoteTracker(const NoteTrackerSettings& settings, LevelGate gate) : m_settings(settings), m_gate(gate) {
  // The stages are handed the state but not these two settings, so the state carries its own copy.
  m_state.steadiness = settings.steadiness;
  m_state.lookAheadSteps = settings.lookAheadSteps;
}

void NoteTracker::Add(const StepFeatures& features, std::vector<NoteEvent>& events) {
  // The gate takes the level before it judges it. A first step with a pitch therefore sets both
  // floor and peak, and the gate lies 20 dB below the step itself.
  m_gate.Take(features.levelDb, features.pitchCents.has_value());
  TrackedStep step;
  step.levelDb = features.levelDb;
  step.spectralChangeDb = features.spectralChangeDb;
  step.octaveBelowDetector = features.octaveBelowDetector;
  step.loud = m_gate.Passes(features.levelDb);
  // A step below the gate keeps its level but no pitch, so whatever the detector read in
  // near-silence cannot start or move a note.
  if (step.loud) {
    step.pitchCents = features.pitchCents;
    step.underCents = features.underCents;
    step.heldHalves = features.heldHalves;
    step.periodMismatch = features.periodMismatch;
  }
  m_state.steps.push_back(step);
  ++m_state.added;
  // The detector reports an onset a few steps after it; it belongs to the
  // step it lies in, if that is still undecided.
  if (features.onsetCs) {
    // One step is one centisecond, so the whole part of the time is the step number. An onset at
    // 102.7 goes to step 102; if the earliest open step is 105, it goes there.
    const auto index = std::max(m_state.EarliestOpen(),
                                std::min(m_state.added - 1, static_cast<std::int64_t>(*features.onsetCs)));
    TrackedStep& onset = m_state.steps[static_cast<std::size_t>(index - m_state.first)];
    // An onset moved to a later step moves its time too: 102.7 placed in step 105 becomes 105.0.
    // The attack is then held at or before it.
    onset.onsetCs = std::max(*features.onsetCs, static_cast<double>(index));
    onset.attackCs = std::min(*onset.onsetCs, features.attackCs.value_or(*onset.onsetCs));
  }
  while (m_state.added - m_state.next > m_settings.lookAheadSteps) Decide(events);
}

void NoteTracker::Finish(std::vector<NoteEvent>& events) {
  // Set before the last steps are decided: from here on EndsInQuiet takes the steps past the end
  // as quiet.
  m_state.finishing = true;
  while (m_state.next < m_state.added) Decide(events);
  // One more record, numbered one past the last step, tells the trace what the end of the sound
  // itself decided.
  StepDecision decision;
  decision.step = m_state.added;
  if (m_pending) {
    decision.pitchBy = StartNote(m_pending->steadyIndex, m_pending->onsetCs, events);
    decision.started = events.back();
    decision.startedBy = m_pending->datedBy;
    decision.steadyFrom = m_pending->steadyIndex;
    m_pending.reset();
  }
  if (m_state.note.sounding) {
    EndNote(static_cast<double>(m_state.added), events);
    decision.ended = true;
  }
  if (m_trace != nullptr) m_trace->Take(decision);
}

// Rounded up, so the first open step does not begin before the time given.
void NoteTracker::OpenFrom(double timeCs) { m_state.openFrom = static_cast<std::int64_t>(std::ceil(timeCs)); }

// Makes the new note the sounding one and appends a single start event; a note that still sounded
// gets no end event of its own. The pitch comes from `overTailCents` if given, otherwise from the
// steady run at `steadyIndex`, and failing that from the note before, which is how a note struck
// again without a clear reading keeps its pitch.
const char* NoteTracker::StartNote(std::int64_t steadyIndex, double timeCs, std::vector<NoteEvent>& events,
                                   std::optional<double> overTailCents) {
  SoundingNote& note = m_state.note;
  // Both are read before the note is overwritten below, since the move is judged against the old
  // pitch.
  const bool moving = note.sounding;
  const double before = note.pitchCents;
  std::optional<double> steady = overTailCents;
  const char* pitchBy = nullptr;
  if (!overTailCents) {
    const NewPitch found = NewPitchFrom(steadyIndex);
    steadyIndex = found.steadyIndex;
    steady = found.steadyCents;
    pitchBy = found.pitchBy;
  }
  const double around = steady ? *steady : note.pitchCents;
  // Its level: the loudest step from its start.
  std::optional<double> loudest;
  const auto onsetIndex = static_cast<std::int64_t>(timeCs);
  // An onset at step 100 with a steady pitch from 106 and a look-ahead of 15 searches steps 100 to
  // 120. Steps that are not held are passed over.
  for (std::int64_t i = onsetIndex; i < steadyIndex + m_settings.lookAheadSteps; ++i) {
    const TrackedStep* step = m_state.At(i);
    if (step != nullptr && step->loud) loudest = std::max(loudest.value_or(step->levelDb), step->levelDb);
  }
  note.pitchCents = PitchInView(steadyIndex, around);
  note.afterMove = moving && SemitoneOf(note.pitchCents) != SemitoneOf(before);
  note.movedFromCents = note.afterMove ? std::optional<double>(before) : std::nullopt;
  NoteEvent start;
  start.kind = NoteEvent::Kind::kStart;
  start.timeCs = timeCs;
  start.pitchCents = static_cast<int>(std::lround(note.pitchCents));
  start.levelDb = m_gate.WrittenLevel(loudest.value_or(0.0));
  events.push_back(start);
  note.sounding = true;
  // The whole step number serves step arithmetic, while startCs keeps the fraction, which later
  // retune events repeat.
  note.start = onsetIndex;
  note.startCs = timeCs;
  note.pitchGiven = start.pitchCents;
  note.steadyPitch = around;
  note.steady = steadyIndex;
  // These describe one note's course, so the new note must not inherit them.
  note.levels.clear();
  note.courseMisses.clear();
  note.lowCents.reset();
  note.highCents.reset();
  note.overTail = overTailCents.has_value();
  return pitchBy;
}

// Changes nothing and is worked out afresh on each call, so a pending pitch is judged by the steps
// in view now, not by those in view when it was found.
NoteTracker::NewPitch NoteTracker::NewPitchFrom(std::int64_t steadyIndex) const {
  NewPitch found{steadyIndex, m_state.SteadyPitchAt(steadyIndex), nullptr};
  // Decided later than found: the look-ahead now may show the note's true octave.
  if (found.steadyCents) {
    const NewNoteOctave octave = OctaveOfNewNote(m_state, steadyIndex, *found.steadyCents);
    if (octave.index) {
      found.steadyIndex = *octave.index;
      found.steadyCents = m_state.SteadyPitchAt(found.steadyIndex);
    } else if (octave.passedHeldPitch) {
      found.pitchBy = kHeldPitchAfterLeapRule;
    }
  }
  return found;
}

// The median keeps a few stray readings from pulling the pitch. Readings further than heldCents
// from `around` are left out, and if none remains `around` itself is the pitch.
double NoteTracker::PitchInView(std::int64_t steadyIndex, double around) const {
  std::vector<double> pitches;
  for (std::int64_t i = steadyIndex; i < steadyIndex + m_settings.lookAheadSteps; ++i) {
    const TrackedStep* step = m_state.At(i);
    if (step != nullptr && step->pitchCents &&
        std::fabs(*step->pitchCents - around) <= m_settings.steadiness.heldCents) {
      pitches.push_back(*step->pitchCents);
    }
  }
  return pitches.empty() ? around : Median(pitches);
}

// The tuning is taken off both sides before the semitones are compared: tuned +30, a held 6930 and
// a new 6975 are compared as 6900 and 6945. The held side is the pitch last given in an event, not
// the unrounded one. Without a sounding note the answer is no.
bool NoteTracker::NamesHeldNote(std::int64_t steadyIndex) const {
  if (!m_state.note.sounding) return false;
  const NewPitch found = NewPitchFrom(steadyIndex);
  const double cents = PitchInView(found.steadyIndex, found.steadyCents.value_or(m_state.note.pitchCents));
  return SemitoneOf(std::round(cents) - m_state.tuningCents) ==
         SemitoneOf(static_cast<double>(m_state.note.pitchGiven - m_state.tuningCents));
}

void NoteTracker::EndNote(double timeCs, std::vector<NoteEvent>& events) {
  NoteEvent end;
  end.kind = NoteEvent::Kind::kEnd;
  end.timeCs = timeCs;
  events.push_back(end);
  // Only the flag changes; the old pitch stays, and StartNote can still fall back on it.
  m_state.note.sounding = false;
}

std::optional<int> NoteTracker::Retune(std::vector<NoteEvent>& events) {
  const std::optional<RetunedPitch> retune = FindRetune(m_state, m_settings.retuning);
  if (!retune) return std::nullopt;
  NoteEvent event;
  event.kind = NoteEvent::Kind::kRetune;
  // The event carries the note's start time, not the current step, because it corrects a start
  // already given.
  event.timeCs = m_state.note.startCs;
  event.pitchCents = retune->pitchCents;
  events.push_back(event);
  m_state.note.pitchGiven = retune->pitchCents;
  m_state.note.pitchCents = retune->pitchCents;
  m_state.note.steady = retune->settledFrom;  // the attack before it starts no note of its own
  return retune->pitchCents;
}

// Corrects the sounding note in place: its start and its level course stay, and no new start is
// given. The pitch band is cleared because it was gathered around the lower octave.
void NoteTracker::RetuneToOctave(const PitchChange& change, StepDecision& decision, std::vector<NoteEvent>& events) {
  SoundingNote& note = m_state.note;
  NoteEvent event;
  event.kind = NoteEvent::Kind::kRetune;
  event.timeCs = note.startCs;
  event.pitchCents = static_cast<int>(std::lround(change.cents));
  events.push_back(event);
  note.pitchCents = change.cents;
  note.pitchGiven = event.pitchCents;
  note.steadyPitch = change.cents;
  note.steady = change.steadyIndex;
  note.lowCents.reset();
  note.highCents.reset();
  note.overTail = true;  // the tail it was read as may still be read under it
  // Lets Decide stop holding back the note's start, as the octave is now settled.
  note.keptOddPart = false;
  decision.retunedCents = event.pitchCents;
  decision.retunedBy = kLateOctaveRule;
}

// Tries in turn the pitch that waits for its onset, a new steady pitch, a late octave and a fresh
// stroke. It returns true only straight after StartNote, so the caller can take the last event as
// the start; a retune to the octave returns false.
bool NoteTracker::DecideStart(StepDecision& decision, std::vector<NoteEvent>& events) {
  const std::int64_t now = m_state.next;
  std::optional<double> dropped;  // a new pitch that waited for its onset and names the held note after all
  if (m_pending) {
    // While a new pitch waits, nothing else can start a note, but Decide still adds steps to the
    // old one and may end it in quiet.
    if (m_pending->onsetIndex > now) return false;
    // Seen further now, the new pitch may name the held note after all.
    if (NamesHeldNote(m_pending->steadyIndex)) {
      // Dropping the pitch does not end the step: the searches below still run, and the dropped
      // pitch is reported as the veto.
      dropped = m_state.SteadyPitchAt(m_pending->steadyIndex).value_or(m_state.note.pitchCents);
      m_pending.reset();
    } else {
      // Only an onset that was heard tells how long a note took to settle: steady from 112 after
      // an onset at 106 counts as 6 steps.
      if (m_pending->heard) m_settling.Take(m_pending->steadyIndex - m_pending->onsetIndex);
      decision.pitchBy = StartNote(m_pending->steadyIndex, m_pending->onsetCs, events);
      decision.startedBy = m_pending->datedBy;
      decision.steadyFrom = m_pending->steadyIndex;
      m_pending.reset();
      return true;
    }
  }
  // A note dated from its onset still reads the note before it until its
  // pitch holds: those steps start nothing.
  const std::int64_t last = now + m_settings.lookAheadSteps - m_settings.steadiness.steadySteps;
  const PitchSearch search = FindPitchChange(m_state, m_settings.change, std::max(now, m_state.note.steady), last);
  decision.veto = dropped ? kOnHeldSemitoneRule : search.veto;
  decision.vetoedCents = dropped.value_or(search.vetoedCents);
  // A steady run on another semitone whose readings in view, taken
  // together, name the held note again (as its pitch is written) is the
  // held note swinging and drifting (a choir's G5 read from 35 cents flat
  // to 73 sharp): a move needs the new note's own pitch elsewhere; so also
  // where a new pitch waits for its onset and the look-ahead, now further,
  // names the held note. That took FluidR3's choir from .765 to .768 dry
  // and from .726 to .734 in a room, its extra notes inside held notes from
  // 14 to 11, and MuseScore's dry from .821 to .826; no other instrument
  // moved.
  if (search.change && NamesHeldNote(search.change->steadyIndex)) {
    // No return here: the held note may still turn out an octave higher or be struck again at this
    // same step.
    decision.veto = kOnHeldSemitoneRule;
    decision.vetoedCents = search.change->cents;
  } else if (search.change) {
    const OnsetDate onset = DateOnsetBefore(m_state, m_settings.onsets, search.change->steadyIndex);
    decision.steadyFrom = search.change->steadyIndex;
    if (IsLateOctaveOfNote(m_state, m_settings.change, *search.change, onset.heard)) {
      RetuneToOctave(*search.change, decision, events);
      return false;
    }
    // The look-ahead can show the new pitch before its onset is reached. At step 100, with an
    // onset at 106 and a steady pitch from 112, the start waits until step 106, and the steps up
    // to there still belong to the old note.
    if (onset.index > now) {
      m_pending = Pending{onset.index, onset.timeCs, search.change->steadyIndex, onset.how, onset.heard};
      decision.waitsFor = onset.index;
      return false;
    }
    if (onset.heard) m_settling.Take(search.change->steadyIndex - onset.index);
    decision.pitchBy = StartNote(search.change->steadyIndex, onset.timeCs, events);
    decision.startedBy = onset.how;
    return true;
  }
  if (const std::optional<PitchChange> octave = FindLateOctave(m_state, m_settings.change,
                                                               std::max(now, m_state.note.steady), last)) {
    const OnsetDate onset = DateOnsetBefore(m_state, m_settings.onsets, octave->steadyIndex);
    if (IsLateOctaveOfNote(m_state, m_settings.change, *octave, onset.heard)) {
      decision.steadyFrom = octave->steadyIndex;
      RetuneToOctave(*octave, decision, events);
      return false;
    }
  }
  const StrokeVerdict verdict = JudgeStroke(m_state, m_settings.strokes, now);
  if (verdict != StrokeVerdict::kNoCue) decision.stroke = verdict;
  if (verdict == StrokeVerdict::kCourseUnknown || verdict == StrokeVerdict::kWithinCourse) {
    std::deque<std::int64_t>& misses = m_state.note.courseMisses;
    // The step just added lies 0 steps back, so the trimming below stops before the queue is
    // empty.
    misses.push_back(now);
    while (now - misses.front() > static_cast<std::int64_t>(m_settings.strokes.heldLevelSteps)) misses.pop_front();
  }
  if (!IsStroke(verdict)) return false;
  // The tail, the odd part and the stroke's time are all worked out before StartNote, which
  // overwrites the note they are judged against.
  const std::optional<OverTail> overTail = OctaveOverTail(m_state, m_settings.change, now);
  const bool keptOddPart = !overTail && KeepsOddPart(m_state, m_settings.change, now);
  const StrokeTime time = StrokeTimeAt(m_state, m_settings.strokes, m_settings.onsets, now);
  StartNote(now, time.timeCs, events, overTail ? std::optional<double>(overTail->cents) : std::nullopt);
  decision.datedBy = time.how;
  m_state.note.keptOddPart = keptOddPart;
  decision.startedBy = NameOf(verdict);
  if (overTail) decision.pitchBy = overTail->rule;
  return true;
}

// With two silent steps, a single quiet step between loud ones ends nothing, and a longer gap ends
// the note at its first quiet step. A step that is not there counts as quiet only when finishing,
// so a sound whose last step is quiet ends its note there.
bool NoteTracker::EndsInQuiet(std::int64_t index) const {
  bool quiet = true;
  for (int i = 0; i < m_settings.silentSteps && quiet; ++i) {
    const TrackedStep* step = m_state.At(index + i);
    quiet = step == nullptr ? m_state.finishing : !step->loud;
  }
  return quiet;
}

void NoteTracker::KeepNoteStep(std::int64_t index) {
  SoundingNote& note = m_state.note;
  const TrackedStep* step = m_state.At(index);
  if (step == nullptr || !step->loud) return;
  if (std::isfinite(step->levelDb)) note.levels.emplace_back(index, step->levelDb);
  // At most one level is added per call, so dropping one is enough to keep the limit.
  if (note.levels.size() > m_settings.strokes.heldLevelSteps) note.levels.pop_front();
  // Readings from the attack, or too far from the note's pitch, would widen the band with pitches
  // the note does not hold.
  if (index >= note.steady && step->pitchCents &&
      std::fabs(*step->pitchCents - note.pitchCents) <= m_settings.steadiness.heldCents) {
    note.lowCents = std::min(note.lowCents.value_or(*step->pitchCents), *step->pitchCents);
    note.highCents = std::max(note.highCents.value_or(*step->pitchCents), *step->pitchCents);
  }
}

void NoteTracker::Decide(std::vector<NoteEvent>& events) {
  const std::int64_t now = m_state.next;
  StepDecision decision;
  decision.step = now;
  decision.features = m_state.At(now);
  const bool started = DecideStart(decision, events);
  if (started) decision.started = events.back();
  // A note started at this very step is not ended by quiet steps at the same time.
  if (m_state.note.sounding && !started && EndsInQuiet(now)) {
    EndNote(static_cast<double>(now), events);
    m_state.lastEnd = now;
    decision.ended = true;
  }
  // Placed after both the start and the end, so a new note gets its own first step and an ended
  // one gets no more.
  if (m_state.note.sounding) KeepNoteStep(now);
  if (const std::optional<int> retuned = Retune(events)) decision.retunedCents = retuned;
  // A note struck on the held pitch may still turn out the octave above it
  // while readings of that octave are in view: its start waits for that.
  const SoundingNote& note = m_state.note;
  const bool mayTurn = note.sounding && note.keptOddPart && now - note.start <= m_settings.change.lateOctaveSteps &&
                       ReadsOctaveAbove(m_state, note.start, m_state.added);
  // decidedUntilCs() then stops at the note's start, so the writer does not go past a pitch that
  // may still change; infinity lifts the limit.
  m_heldBackCs = mayTurn ? note.startCs : std::numeric_limits<double>::infinity();
  if (m_state.tuningCents != m_tracedTuning) {
    decision.tunedCents = m_state.tuningCents;
    m_tracedTuning = m_state.tuningCents;
  }
  decision.sounding = m_state.note.sounding;
  decision.notePitchCents = m_state.note.pitchCents;
  // `features` points into the kept steps, so a sink that needs it after the step has left the
  // history must copy it.
  if (m_trace != nullptr) m_trace->Take(decision);
  ++m_state.next;
  while (m_state.next - m_state.first > m_settings.historySteps && !m_state.steps.empty()) {
    // The first number moves along with each step dropped, which keeps index - first pointing at
    // the right entry.
    m_state.steps.pop_front();
    ++m_state.first;
  }
}
