#include "tools/zelqmidi/listen/note_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

constexpr int kHistorySteps = 48;      // steps kept behind the one decided
constexpr double kLeapCents = 950.0;   // near an octave or more: maybe an octave error
constexpr int kLeapSteadySteps = 8;    // such a pitch must hold this long
constexpr double kOctaveCents = 1200.0;
// Between two notes the detector may read, steadily, the frequency that both
// are whole multiples of: a third, a fourth... of the note held (A2 between
// C#5 and E5). A melody seldom leaps that far down.
constexpr double kLeastUndertoneCents = 1800.0;
constexpr int kMostUndertoneDivisor = 8;
constexpr std::size_t kHeldLevelSteps = 30;  // the levels of a note over its last 300 ms

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

long long SemitoneOf(double cents) { return std::llround(cents / 100.0); }

constexpr std::size_t kLeastTrendSteps = 8;
constexpr std::int64_t kRetuneSteps = 12;  // the latest readings that retune a note just begun
constexpr std::size_t kStrayShare = 4;   // of which up to one in this many may stray
constexpr std::int64_t kSettlingSteps = 22;  // a note moved to is struck again no sooner than this
constexpr std::int64_t kDipSteps = 3;  // a stroke's dip lies this many steps before its onset, or one after
constexpr double kSpreadShareOfDip = 0.75;
constexpr std::int64_t kBeatLowSteps = 2;    // a beat's trough is the lowest level this far either side
constexpr std::int64_t kBeatReachSteps = 4;  // and lies below the loudest this far either side
constexpr double kSpreadLowShare = 0.1;  // the spread runs from this share of the levels to the mirrored one
constexpr std::size_t kTimbreUsualSteps = 15;  // a jump of timbre is weighed against this many steps before it,
constexpr std::int64_t kTimbreRiseSteps = 5;   // ending this far before it
constexpr double kTimbreHighShare = 0.9;       // beyond their median by more than the share's spread above it
constexpr std::int64_t kTimbreOnsetSteps = 4;  // an onset this close to a jump of timbre dates the stroke
constexpr double kTimbreLouderDb = 0.5;
constexpr double kTimbreFadeDb = 10.0;
constexpr double kJumpBeatShare = 0.5;
constexpr double kRestartQuieterDb = 3.0;

struct LevelTrend {
  double levelDb;   // where the straight line through the levels leads at the index
  double spreadDb;  // how far the levels wander around it
};

// The least-squares line through a note's levels (step, dB), taken to `index`.
LevelTrend TrendOf(const std::deque<std::pair<std::int64_t, double>>& levels, std::int64_t index) {
  double meanStep = 0.0;
  double meanLevel = 0.0;
  for (const auto& [step, level] : levels) {
    meanStep += static_cast<double>(step);
    meanLevel += level;
  }
  meanStep /= static_cast<double>(levels.size());
  meanLevel /= static_cast<double>(levels.size());
  double covariance = 0.0;
  double variance = 0.0;
  for (const auto& [step, level] : levels) {
    covariance += (static_cast<double>(step) - meanStep) * (level - meanLevel);
    variance += (static_cast<double>(step) - meanStep) * (static_cast<double>(step) - meanStep);
  }
  const double slope = variance > 0.0 ? covariance / variance : 0.0;
  std::vector<double> residuals;
  for (const auto& [step, level] : levels) {
    residuals.push_back(level - (meanLevel + slope * (static_cast<double>(step) - meanStep)));
  }
  std::sort(residuals.begin(), residuals.end());
  const auto low = static_cast<std::size_t>(static_cast<double>(residuals.size()) * kSpreadLowShare);
  const std::size_t high = residuals.size() - 1 - low;
  return LevelTrend{meanLevel + slope * (static_cast<double>(index) - meanStep), residuals[high] - residuals[low]};
}

}  // namespace

NoteTracker::NoteTracker(const NoteTrackerSettings& settings, LevelGate gate)
    : m_settings(settings), m_gate(std::move(gate)) {}

void NoteTracker::Add(const StepFeatures& features, std::vector<NoteEvent>& events) {
  m_gate.Take(features.levelDb, features.pitchCents.has_value());
  Step step;
  step.levelDb = features.levelDb;
  step.spectralChangeDb = features.spectralChangeDb;
  step.loud = m_gate.Passes(features.levelDb);
  if (step.loud) step.pitchCents = features.pitchCents;
  m_steps.push_back(step);
  ++m_added;
  // The detector reports an onset a few steps after it; it belongs to the
  // step it lies in, if that is still undecided.
  if (features.onsetCs) {
    const auto index = std::max(EarliestOpen(), std::min(m_added - 1, static_cast<std::int64_t>(*features.onsetCs)));
    Step& onset = m_steps[static_cast<std::size_t>(index - m_first)];
    onset.onsetCs = std::max(*features.onsetCs, static_cast<double>(index));
    onset.attackCs = std::min(*onset.onsetCs, features.attackCs.value_or(*onset.onsetCs));
  }
  while (m_added - m_next > m_settings.lookAheadSteps) Decide(events);
}

void NoteTracker::Finish(std::vector<NoteEvent>& events) {
  m_finishing = true;
  while (m_next < m_added) Decide(events);
  if (m_pending) {
    StartNote(m_pending->steadyIndex, m_pending->onsetCs, events);
    m_pending.reset();
  }
  if (m_sounding) {
    NoteEvent end;
    end.kind = NoteEvent::Kind::kEnd;
    end.timeCs = static_cast<double>(m_added);
    events.push_back(end);
    m_sounding = false;
  }
}

void NoteTracker::OpenFrom(double timeCs) {
  m_openFrom = static_cast<std::int64_t>(std::ceil(timeCs));
}

std::int64_t NoteTracker::EarliestOpen() const {
  // Not before the history kept, nor before the start or end of a note
  // already given: the events stay in time order.
  return std::min(m_next, std::max({m_openFrom, m_first, m_lastEnd, m_noteStart + 1}));
}

const NoteTracker::Step* NoteTracker::At(std::int64_t index) const {
  if (index < m_first || index >= m_added) return nullptr;
  return &m_steps[static_cast<std::size_t>(index - m_first)];
}

std::optional<double> NoteTracker::SteadyPitchAt(std::int64_t index) const {
  const Step* first = At(index);
  if (first == nullptr || !first->pitchCents) return std::nullopt;
  const bool leap = m_sounding && std::fabs(*first->pitchCents - m_pitchCents) >= kLeapCents;
  const int needed = leap ? kLeapSteadySteps : m_settings.steadySteps;
  std::vector<double> pitches;
  for (int i = 0; i < needed; ++i) {
    const Step* step = At(index + i);
    if (step == nullptr || !step->pitchCents) return std::nullopt;
    pitches.push_back(*step->pitchCents);
  }
  const double median = Median(pitches);
  for (double pitch : pitches) {
    if (std::fabs(pitch - median) > m_settings.steadyCents) return std::nullopt;
  }
  return median;
}

std::optional<std::int64_t> NoteTracker::OctaveAfter(std::int64_t index, double cents) const {
  // Moving between two notes the detector may read an octave off the note
  // that follows for a few steps; the note is the pitch that then holds.
  const std::int64_t last = m_next + m_settings.lookAheadSteps - m_settings.steadySteps;
  for (std::int64_t j = index + m_settings.steadySteps; j <= last; ++j) {
    const std::optional<double> later = SteadyPitchAt(j);
    if (later && std::fabs(std::fabs(*later - cents) - kOctaveCents) <= m_settings.steadyCents) return j;
  }
  return std::nullopt;
}

bool NoteTracker::IsUndertoneOfHeldNote(double cents) const {
  if (!m_sounding || m_pitchCents - cents < kLeastUndertoneCents) return false;
  for (int divisor = 3; divisor <= kMostUndertoneDivisor; ++divisor) {
    const double below = kOctaveCents * std::log2(static_cast<double>(divisor));
    if (std::fabs(m_pitchCents - cents - below) <= m_settings.steadyCents) return true;
  }
  return false;
}

bool NoteTracker::IsNewPitch(double cents) const {
  if (!m_sounding) return true;
  return SemitoneOf(cents) != SemitoneOf(m_pitchCents) && std::fabs(cents - m_pitchCents) >= m_settings.changeCents;
}

std::int64_t NoteTracker::OnsetBefore(std::int64_t steadyIndex, double& timeCs) const {
  const std::int64_t earliest = std::max(EarliestOpen(), steadyIndex - m_settings.onsetSearchSteps);
  // After silence the note begins where the sound rises through the gate;
  // also when the sounding note has still to end in a silence before it.
  std::int64_t rise = steadyIndex;
  while (rise > earliest && At(rise - 1) != nullptr && At(rise - 1)->loud) --rise;
  if (!m_sounding || (rise > earliest && At(rise - 1) != nullptr)) {
    timeCs = static_cast<double>(rise);
    return rise;
  }
  // Out of a sounding note (or a sound that did not fall silent): the onset
  // the detector heard nearest to where the pitch lag puts it.
  // Where the pitch left the sounding note for good: a glide between two
  // notes (a choir) starts at the onset, long before the new pitch holds.
  // Within the band of pitches the note has held, a vibrato is still the note.
  std::int64_t departure = steadyIndex;
  while (departure > earliest) {
    const Step* step = At(departure - 1);
    if (step == nullptr || !step->pitchCents || IsOnHeldNote(*step->pitchCents)) break;
    --departure;
  }
  // While the detector still reads the sounding note, the new one has at
  // most just begun: its window still holds mostly the old sound. It may
  // read the new pitch and then the old one again for a few steps (the old
  // note's tail against a slow attack): only the old readings before the new
  // pitch was first read bound its start.
  std::int64_t firstNew = steadyIndex;
  if (const std::optional<double> arrived = SteadyPitchAt(steadyIndex)) {
    auto isNew = [&](std::int64_t index) {
      const Step* step = At(index);
      return step != nullptr && step->pitchCents && !IsOnHeldNote(*step->pitchCents) &&
             std::fabs(*step->pitchCents - *arrived) < std::fabs(*step->pitchCents - m_pitchCents);
    };
    // Two readings in a row: a single one may be a stray.
    std::int64_t others = 0;
    for (std::int64_t index = steadyIndex - 1; index >= earliest && others <= m_settings.readingLagSteps; --index) {
      if (isNew(index) && isNew(index + 1)) {
        firstNew = index;
        others = 0;
      } else if (!isNew(index)) {
        ++others;
      }
    }
  }
  std::int64_t notBefore = earliest;
  for (std::int64_t index = firstNew - 1; index >= earliest; --index) {
    const Step* step = At(index);
    if (step != nullptr && step->pitchCents && IsOnHeldNote(*step->pitchCents)) {
      notBefore = std::max(earliest, index - m_settings.readingLagSteps);
      break;
    }
  }
  // Where the new pitch began at the latest: a slow voice's reads steady
  // long after its onset, but not before the detector has let go of the old.
  const std::int64_t guess =
      std::max(notBefore, std::min(departure, steadyIndex - m_settings.slowPitchLagSteps));
  std::int64_t best = -1;
  for (std::int64_t index = notBefore; index <= steadyIndex - m_settings.shortestLagSteps; ++index) {
    const Step* step = At(index);
    if (step != nullptr && step->onsetCs && (best < 0 || std::llabs(index - guess) < std::llabs(best - guess))) {
      best = index;
    }
  }
  if (best >= 0) {
    timeCs = AttackTimeAt(best);
    return static_cast<std::int64_t>(timeCs);
  }
  timeCs = static_cast<double>(guess);
  return guess;
}

namespace {
// An onset's level may still fall for this many steps, where the old note
// lets go before the new one's attack leaps at least this much in a step.
constexpr std::int64_t kLetGoSteps = 6;
constexpr double kAttackLeapDb = 8.0;
// A pitch read for fewer steps than this, the held note read again after it, passed by.
constexpr std::int64_t kLongestPassingSteps = 7;
}  // namespace

double NoteTracker::AttackTimeAt(std::int64_t index) const {
  // Where its attack began, if events can still be given there.
  const double attack = std::max(At(index)->attackCs, static_cast<double>(EarliestOpen()));
  // Unless the level still falls after the onset and then leaps: the
  // detector heard the old note let go (or a stir in a piano's quiet tail),
  // and the new note's attack follows the dip.
  std::int64_t dip = -1;
  for (std::int64_t i = index; i <= index + kLetGoSteps; ++i) {
    const Step* step = At(i);
    if (step != nullptr && std::isfinite(step->levelDb) && (dip < 0 || step->levelDb < At(dip)->levelDb)) dip = i;
  }
  if (dip <= index) return attack;
  const Step* next = At(dip + 1);
  if (next == nullptr || next->levelDb < At(dip)->levelDb + kAttackLeapDb) return attack;
  return std::max(attack, static_cast<double>(dip) + 0.5);
}

bool NoteTracker::IsPassingReading(std::int64_t index, double cents) const {
  // Between two notes a slow voice may be read for a few steps at a pitch
  // between them, and then as the old note again: no note of its own.
  // Until the steps that tell are in view, it may still be one.
  if (!m_sounding) return false;
  std::int64_t end = index;
  for (; end - index < kLongestPassingSteps; ++end) {
    const Step* step = At(end);
    if (step == nullptr) return !m_finishing;
    if (!step->pitchCents || std::fabs(*step->pitchCents - cents) > m_settings.steadyCents) break;
  }
  if (end - index >= kLongestPassingSteps) return false;
  for (std::int64_t i = end; i < end + m_settings.steadySteps; ++i) {
    const Step* step = At(i);
    if (step == nullptr) return !m_finishing;
    if (!step->pitchCents || !IsOnHeldNote(*step->pitchCents)) return false;
  }
  return true;
}

bool NoteTracker::IsOnHeldNote(double cents) const {
  if (std::fabs(cents - m_pitchCents) <= m_settings.steadyCents) return true;
  return m_noteLowCents && cents >= *m_noteLowCents && cents <= *m_noteHighCents;
}

bool NoteTracker::IsTimbreJump(std::int64_t index) const {
  const Step* step = At(index);
  const Step* before = At(index - 1);
  const Step* after = At(index + 1);
  if (step == nullptr || before == nullptr || after == nullptr) return false;
  if (step->spectralChangeDb < before->spectralChangeDb || step->spectralChangeDb < after->spectralChangeDb) return false;
  // How the shape moved in the steps before, short of the change's own rise.
  std::array<double, kTimbreUsualSteps> usual{};
  std::size_t count = 0;
  for (std::int64_t i = index - kTimbreUsualSteps - kTimbreRiseSteps; i < index - kTimbreRiseSteps; ++i) {
    if (const Step* s = At(i)) usual[count++] = s->spectralChangeDb;
  }
  if (count < kTimbreUsualSteps / 2) return false;
  std::sort(usual.begin(), usual.begin() + static_cast<std::ptrdiff_t>(count));
  const double median = count % 2 == 1 ? usual[count / 2] : (usual[count / 2 - 1] + usual[count / 2]) / 2.0;
  const double high = usual[static_cast<std::size_t>(kTimbreHighShare * static_cast<double>(count - 1))];
  return step->spectralChangeDb - median >= m_settings.timbreJumpDb + (high - median);
}

double NoteTracker::StrokeTimeAt(std::int64_t index) const {
  if (At(index)->onsetCs) return AttackTimeAt(index);
  // The change is measured across a few steps: it peaks a step after the stroke.
  return std::max(static_cast<double>(index - 1), static_cast<double>(EarliestOpen()));
}

bool NoteTracker::IsRestrike(std::int64_t index) const {
  const Step* step = At(index);
  if (!m_sounding || step == nullptr || index - m_noteStart <= m_settings.steadySteps) return false;
  const bool onset = step->onsetCs.has_value();
  // A jump of timbre with an onset close after it waits for the onset,
  // which dates the stroke more finely.
  bool timbre = false;
  if (onset) {
    for (std::int64_t j = index - kTimbreOnsetSteps; j <= index && !timbre; ++j) timbre = IsTimbreJump(j);
  } else {
    timbre = IsTimbreJump(index);
    for (std::int64_t j = index + 1; j <= index + kTimbreOnsetSteps && timbre; ++j) {
      timbre = At(j) == nullptr || !At(j)->onsetCs;
    }
  }
  if (!onset && !timbre) return false;
  // Straight after a move from another note the two may still sound
  // together, and their level waver: no stroke yet.
  if (m_noteAfterMove && index - m_noteStart < kSettlingSteps) return false;
  // The level dips at the stroke: below what it was before and what it is after.
  auto extreme = [this](std::int64_t from, std::int64_t to, bool lowest) {
    std::optional<double> found;
    for (std::int64_t i = from; i <= to; ++i) {
      const Step* s = At(i);
      if (s == nullptr || !std::isfinite(s->levelDb)) continue;
      if (!found || (lowest ? s->levelDb < *found : s->levelDb > *found)) found = s->levelDb;
    }
    return found;
  };
  const std::optional<double> dip = extreme(index - kDipSteps, index + 1, true);
  // Before the dip: the note itself, not the silence it began after.
  const std::optional<double> before = extreme(std::max(index - 12, m_noteSteady), index - kDipSteps - 1, false);
  const std::optional<double> after = extreme(index + 1, index + 8, false);
  if (!dip || !before || !after) return false;
  const double depth = std::min(*before, *after) - *dip;
  if (depth < m_settings.restrikeDipDb) return false;
  // With a jump of timbre a shallow dip is enough (a bow's change hardly lets
  // the string go), where the note then goes on about as loud, no louder: a
  // voice swelling from a dip is a beat, one fading far is the room's echo
  // of a note that ended.
  const std::optional<double> goesOn = extreme(index + 2, index + 12, false);
  const bool jump = timbre && goesOn && *goesOn <= *before + kTimbreLouderDb && *goesOn >= *before - kTimbreFadeDb;
  if (!jump && !onset) return false;
  const bool gap = jump || depth >= m_settings.restrikeGapDb;
  // The note's course before the dip, from where its pitch held.
  std::deque<std::pair<std::int64_t, double>> course;
  for (const auto& entry : m_noteLevels) {
    if (entry.first >= m_noteSteady && entry.first < index - kDipSteps) course.push_back(entry);
  }
  if (!gap) {
    // Too soon after the note began to know its course: only a gap counts.
    if (course.size() < kLeastTrendSteps) return false;
    // Against the course the note's level took so far (a piano decays, a
    // flute swells, a choir beats): a stroke dips well below where that
    // course leads, or a new attack rises well above the dip, by more than
    // the level wandered around it.
    const LevelTrend trend = TrendOf(course, index);
    // An attack still swelling leads no higher than the loudest it has been.
    double loudest = course.front().second;
    for (const auto& entry : course) loudest = std::max(loudest, entry.second);
    const double expected = std::min(trend.levelDb, loudest);
    const bool dipsBelow = expected - *dip >= m_settings.restrikeTrendDipDb + kSpreadShareOfDip * trend.spreadDb;
    const bool risesAbove = *after - *dip >= m_settings.restrikeRiseDb + trend.spreadDb;
    if (!dipsBelow && !risesAbove) return false;
  }
  // A note whose level beats (voices a little apart, as in a choir) dips
  // like this before and after the dip too: its dips are no strokes.
  const std::int64_t courseFrom = course.empty() ? index - kDipSteps : course.front().first;
  // A bow's new stroke swells again from below where the old one had come:
  // with a jump of timbre and the note going on that much quieter, only
  // troughs at least half as deep as the stroke's count (a bowed note's
  // level wanders too, less).
  const bool restarts = jump && *goesOn <= *before - kRestartQuieterDb;
  const double beatDipDb = restarts ? std::max(m_settings.beatDipDb, depth * kJumpBeatShare) : m_settings.beatDipDb;
  const int beats = DipsWithin(courseFrom, index - kDipSteps - 1, beatDipDb) +
                    DipsWithin(index + 2, index + m_settings.lookAheadSteps - 1, beatDipDb);
  if (beats >= m_settings.restrikeBeats) return false;
  // The pitch that the detector reads once the stroke has settled.
  for (std::int64_t j = index + m_settings.lookAheadSteps - m_settings.steadySteps; j >= index + m_settings.pitchLagSteps;
       --j) {
    const std::optional<double> pitch = SteadyPitchAt(j);
    if (pitch) return std::fabs(*pitch - m_pitchCents) <= m_settings.heldCents;
  }
  return false;
}

int NoteTracker::DipsWithin(std::int64_t from, std::int64_t to, double leastDipDb) const {
  auto level = [this](std::int64_t i) -> std::optional<double> {
    const Step* step = At(i);
    if (step == nullptr || !std::isfinite(step->levelDb)) return std::nullopt;
    return step->levelDb;
  };
  // The loudest step within kBeatReachSteps on one side of `i`, inside the span.
  auto loudest = [&](std::int64_t i, int side) {
    std::optional<double> found;
    for (std::int64_t k = 1; k <= kBeatReachSteps; ++k) {
      const std::int64_t j = i + side * k;
      if (j < from || j > to) break;
      if (const std::optional<double> l = level(j); l && (!found || *l > *found)) found = l;
    }
    return found;
  };
  int dips = 0;
  for (std::int64_t i = from + kBeatLowSteps; i <= to - kBeatLowSteps; ++i) {
    const std::optional<double> here = level(i);
    if (!here) continue;
    bool lowest = true;
    for (std::int64_t j = i - kBeatLowSteps; j <= i + kBeatLowSteps && lowest; ++j) {
      const std::optional<double> near = level(j);
      lowest = !near || *near >= *here;
    }
    const std::optional<double> left = loudest(i, -1);
    const std::optional<double> right = loudest(i, 1);
    if (lowest && left && right && std::min(*left, *right) - *here >= leastDipDb) ++dips;
  }
  return dips;
}

void NoteTracker::StartNote(std::int64_t steadyIndex, double timeCs, std::vector<NoteEvent>& events) {
  const bool moving = m_sounding;
  const double before = m_pitchCents;
  std::optional<double> steady = SteadyPitchAt(steadyIndex);
  // Decided later than found: the look-ahead now may show the note's true octave.
  if (steady) {
    if (const std::optional<std::int64_t> octave = OctaveAfter(steadyIndex, *steady)) {
      steadyIndex = *octave;
      steady = SteadyPitchAt(steadyIndex);
    }
  }
  const double around = steady ? *steady : m_pitchCents;
  std::vector<double> pitches;
  double loudest = -1e9;
  const auto onsetIndex = static_cast<std::int64_t>(timeCs);
  for (std::int64_t i = onsetIndex; i < steadyIndex + m_settings.lookAheadSteps; ++i) {
    const Step* step = At(i);
    if (step == nullptr) continue;
    if (step->loud) loudest = std::max(loudest, step->levelDb);
    if (i >= steadyIndex && step->pitchCents && std::fabs(*step->pitchCents - around) <= m_settings.heldCents) {
      pitches.push_back(*step->pitchCents);
    }
  }
  m_pitchCents = pitches.empty() ? around : Median(pitches);
  m_noteAfterMove = moving && SemitoneOf(m_pitchCents) != SemitoneOf(before);
  NoteEvent start;
  start.kind = NoteEvent::Kind::kStart;
  start.timeCs = timeCs;
  start.pitchCents = static_cast<int>(std::lround(m_pitchCents));
  start.levelDb = m_gate.WrittenLevel(loudest > -1e9 ? loudest : 0.0);
  events.push_back(start);
  m_sounding = true;
  m_noteStart = onsetIndex;
  m_noteStartCs = timeCs;
  m_notePitchGiven = start.pitchCents;
  m_noteSteadyPitch = around;
  m_noteSteady = steadyIndex;
  m_noteLevels.clear();
  m_noteLowCents.reset();
  m_noteHighCents.reset();
}

void NoteTracker::Retune(std::vector<NoteEvent>& events) {
  if (!m_sounding || m_noteStartCs < static_cast<double>(m_openFrom)) return;
  std::vector<double> pitches;
  const std::int64_t settled = std::max(m_noteSteady, m_added - kRetuneSteps);
  for (std::int64_t i = settled; i < m_added; ++i) {
    const Step* step = At(i);
    if (step != nullptr && step->pitchCents &&
        std::fabs(*step->pitchCents - m_noteSteadyPitch) <= m_settings.heldCents) {
      pitches.push_back(*step->pitchCents);
    }
  }
  if (pitches.size() < kRetuneSteps / 2) return;
  const double median = Median(pitches);
  // A stray reading (a choir's beat) does not keep the note from its pitch.
  std::size_t apart = 0;
  for (double reading : pitches) apart += std::fabs(reading - median) > m_settings.steadyCents ? 1 : 0;
  if (apart * kStrayShare > pitches.size()) return;  // not one pitch yet
  const int pitch = static_cast<int>(std::lround(median));
  if (SemitoneOf(pitch) == SemitoneOf(m_notePitchGiven)) return;
  NoteEvent retune;
  retune.kind = NoteEvent::Kind::kRetune;
  retune.timeCs = m_noteStartCs;
  retune.pitchCents = pitch;
  events.push_back(retune);
  m_notePitchGiven = pitch;
  m_pitchCents = pitch;
  m_noteSteady = settled;  // the attack before it starts no note of its own
}

void NoteTracker::Decide(std::vector<NoteEvent>& events) {
  const std::int64_t now = m_next;
  bool started = false;
  if (m_pending && m_pending->onsetIndex <= now) {
    StartNote(m_pending->steadyIndex, m_pending->onsetCs, events);
    m_pending.reset();
    started = true;
  } else if (!m_pending) {
    const std::int64_t last = now + m_settings.lookAheadSteps - m_settings.steadySteps;
    // A note dated from its onset still reads the note before it until its
    // pitch holds: those steps start nothing.
    for (std::int64_t j = std::max(now, m_noteSteady); j <= last; ++j) {
      const std::optional<double> pitch = SteadyPitchAt(j);
      if (!pitch || !IsNewPitch(*pitch) || OctaveAfter(j, *pitch) || IsUndertoneOfHeldNote(*pitch) ||
          IsPassingReading(j, *pitch)) {
        continue;
      }
      double timeCs = 0.0;
      const std::int64_t onset = OnsetBefore(j, timeCs);
      if (onset <= now) {
        StartNote(j, timeCs, events);
        started = true;
      } else {
        m_pending = Pending{onset, timeCs, j};
      }
      break;
    }
    if (!started && !m_pending && IsRestrike(now)) {
      StartNote(now, StrokeTimeAt(now), events);
      started = true;
    }
  }
  if (m_sounding && !started) {
    bool quiet = true;
    for (int i = 0; i < m_settings.silentSteps && quiet; ++i) {
      const Step* step = At(now + i);
      quiet = step == nullptr ? m_finishing : !step->loud;
    }
    if (quiet) {
      NoteEvent end;
      end.kind = NoteEvent::Kind::kEnd;
      end.timeCs = static_cast<double>(now);
      m_lastEnd = now;
      events.push_back(end);
      m_sounding = false;
    }
  }
  if (m_sounding) {
    if (const Step* step = At(now); step != nullptr && step->loud) {
      if (std::isfinite(step->levelDb)) m_noteLevels.emplace_back(now, step->levelDb);
      if (m_noteLevels.size() > kHeldLevelSteps) m_noteLevels.pop_front();
      if (now >= m_noteSteady && step->pitchCents &&
          std::fabs(*step->pitchCents - m_pitchCents) <= m_settings.heldCents) {
        m_noteLowCents = std::min(m_noteLowCents.value_or(*step->pitchCents), *step->pitchCents);
        m_noteHighCents = std::max(m_noteHighCents.value_or(*step->pitchCents), *step->pitchCents);
      }
    }
  }
  Retune(events);
  ++m_next;
  while (m_next - m_first > kHistorySteps && !m_steps.empty()) {
    m_steps.pop_front();
    ++m_first;
  }
}
