#include "tools/zelqmidi/listen/stroke_judge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "tools/zelqmidi/listen/pitch_units.h"

namespace {

// Room for the steps a jump of timbre is weighed against.
constexpr std::size_t kTimbreBufferSteps = 64;
// A vibrato's swing through a trough is read from this many steps before it
// to this many after: the window its measured swings were read in.
constexpr int kBeforeTrough = 3;
constexpr int kAfterTrough = 2;

// (step, value) pairs: a note's levels, or its pitch readings.
using StepValues = std::deque<std::pair<std::int64_t, double>>;
using Levels = StepValues;

struct LevelTrend {
  double levelDb;   // where the straight line through the levels leads at the index
  double spreadDb;  // how far the levels wander around it
};

// The least-squares line through (step, value) pairs.
struct LineFit {
  double meanStep = 0.0;
  double meanValue = 0.0;
  double slope = 0.0;   // per step
  double spread = 0.0;  // of the residuals, from the share spreadLowShare of them to the mirrored one
  double At(std::int64_t step) const { return meanValue + slope * (static_cast<double>(step) - meanStep); }
};

LineFit FitLine(const StepValues& points, double spreadLowShare) {
  LineFit line;
  for (const auto& [step, value] : points) {
    line.meanStep += static_cast<double>(step);
    line.meanValue += value;
  }
  line.meanStep /= static_cast<double>(points.size());
  line.meanValue /= static_cast<double>(points.size());
  double covariance = 0.0;
  double variance = 0.0;
  for (const auto& [step, value] : points) {
    covariance += (static_cast<double>(step) - line.meanStep) * (value - line.meanValue);
    variance += (static_cast<double>(step) - line.meanStep) * (static_cast<double>(step) - line.meanStep);
  }
  line.slope = variance > 0.0 ? covariance / variance : 0.0;
  std::vector<double> residuals;
  for (const auto& [step, value] : points) residuals.push_back(value - line.At(step));
  std::sort(residuals.begin(), residuals.end());
  const auto low = static_cast<std::size_t>(static_cast<double>(residuals.size()) * spreadLowShare);
  line.spread = residuals[residuals.size() - 1 - low] - residuals[low];
  return line;
}

// The least-squares line through a note's levels (step, dB), taken to `index`.
LevelTrend TrendOf(const Levels& levels, std::int64_t index, double spreadLowShare) {
  const LineFit line = FitLine(levels, spreadLowShare);
  return LevelTrend{line.At(index), line.spread};
}

// The level at step `index`, where it is known.
std::optional<double> LevelAt(const TrackState& state, std::int64_t index) {
  const TrackedStep* step = state.At(index);
  if (step == nullptr || !std::isfinite(step->levelDb)) return std::nullopt;
  return step->levelDb;
}

struct StepLevel {
  std::int64_t step;
  double levelDb;
};

// The step of the lowest or loudest finite level from step `from` to `to`,
// the first of equals.
std::optional<StepLevel> ExtremeStep(const TrackState& state, std::int64_t from, std::int64_t to, bool lowest) {
  std::optional<StepLevel> found;
  for (std::int64_t i = from; i <= to; ++i) {
    const TrackedStep* s = state.At(i);
    if (s == nullptr || !std::isfinite(s->levelDb)) continue;
    if (!found || (lowest ? s->levelDb < found->levelDb : s->levelDb > found->levelDb))
      found = StepLevel{i, s->levelDb};
  }
  return found;
}

// The lowest or loudest finite level from step `from` to `to`.
std::optional<double> ExtremeLevel(const TrackState& state, std::int64_t from, std::int64_t to, bool lowest) {
  const std::optional<StepLevel> found = ExtremeStep(state, from, to, lowest);
  if (!found) return std::nullopt;
  return found->levelDb;
}

// Whether the spectrum's shape jumps at step `index` well beyond how it
// moved in the steps before (a bow changing direction).
bool IsTimbreJump(const TrackState& state, const StrokeSettings& settings, std::int64_t index) {
  const TrackedStep* step = state.At(index);
  const TrackedStep* before = state.At(index - 1);
  const TrackedStep* after = state.At(index + 1);
  if (step == nullptr || before == nullptr || after == nullptr) return false;
  if (step->spectralChangeDb < before->spectralChangeDb || step->spectralChangeDb < after->spectralChangeDb) {
    return false;
  }
  // How the shape moved in the steps before, short of the change's own rise.
  std::array<double, kTimbreBufferSteps> usual{};
  std::size_t count = 0;
  const auto usualSteps = static_cast<std::int64_t>(settings.timbreUsualSteps);
  for (std::int64_t i = index - usualSteps - settings.timbreRiseSteps;
       i < index - settings.timbreRiseSteps && count < kTimbreBufferSteps; ++i) {
    if (const TrackedStep* s = state.At(i)) usual[count++] = s->spectralChangeDb;
  }
  if (count < settings.timbreUsualSteps / 2) return false;  // too few in view to know the usual
  std::sort(usual.begin(), usual.begin() + static_cast<std::ptrdiff_t>(count));
  const double median = MedianOfSorted(usual.data(), count);
  const double high = usual[static_cast<std::size_t>(settings.timbreHighShare * static_cast<double>(count - 1))];
  return step->spectralChangeDb - median >= settings.timbreJumpDb + (high - median);
}

// Whether a jump of timbre cues a stroke at `index`. With an onset in the
// step: a jump at it or up to timbreOnsetSteps before. Without: a jump at it
// with no onset close after, which would date the stroke more finely.
bool TimbreCue(const TrackState& state, const StrokeSettings& settings, std::int64_t index, bool onset) {
  bool timbre = false;
  if (onset) {
    for (std::int64_t j = index - settings.timbreOnsetSteps; j <= index && !timbre; ++j) {
      timbre = IsTimbreJump(state, settings, j);
    }
  } else {
    timbre = IsTimbreJump(state, settings, index);
    for (std::int64_t j = index + 1; j <= index + settings.timbreOnsetSteps && timbre; ++j) {
      timbre = state.At(j) == nullptr || !state.At(j)->onsetCs;
    }
  }
  return timbre;
}

// How often the level dips (a trough `leastDipDb` below the loudest steps
// on both sides of it) within the steps from `from` to `to`.
int DipsWithin(const TrackState& state, const StrokeSettings& settings, std::int64_t from, std::int64_t to,
               double leastDipDb) {
  auto level = [&state](std::int64_t i) -> std::optional<double> {
    const TrackedStep* step = state.At(i);
    if (step == nullptr || !std::isfinite(step->levelDb)) return std::nullopt;
    return step->levelDb;
  };
  // The loudest step within beatReachSteps on one side of `i`, inside the span.
  auto loudest = [&](std::int64_t i, int side) {
    std::optional<double> found;
    for (std::int64_t k = 1; k <= settings.beatReachSteps; ++k) {
      const std::int64_t j = i + side * k;
      if (j < from || j > to) break;
      if (const std::optional<double> l = level(j); l && (!found || *l > *found)) found = l;
    }
    return found;
  };
  int dips = 0;
  for (std::int64_t i = from + settings.beatLowSteps; i <= to - settings.beatLowSteps; ++i) {
    const std::optional<double> here = level(i);
    if (!here) continue;
    bool lowest = true;
    for (std::int64_t j = i - settings.beatLowSteps; j <= i + settings.beatLowSteps && lowest; ++j) {
      const std::optional<double> near = level(j);
      lowest = !near || *near >= *here;
    }
    const std::optional<double> left = loudest(i, -1);
    const std::optional<double> right = loudest(i, 1);
    if (lowest && left && right && std::min(*left, *right) - *here >= leastDipDb) ++dips;
  }
  return dips;
}

// Whether an onset lies in a step from `from` to `to`.
bool OnsetWithin(const TrackState& state, std::int64_t from, std::int64_t to) {
  for (std::int64_t i = from; i <= to; ++i) {
    if (const TrackedStep* s = state.At(i); s != nullptr && s->onsetCs) return true;
  }
  return false;
}

// The note's course before the dip, from where its pitch held; ending before
// `end` (where its level began to fall into the dip: a note let go early in
// its fall, a flute's release sinking 40 ms before the onset of the note
// struck again, would otherwise count that fall as where its course leads).
Levels CourseBefore(const TrackState& state, const StrokeSettings& settings, std::int64_t index,
                    std::optional<std::int64_t> end = std::nullopt) {
  if (!end) end = index - settings.dipBeforeSteps;
  Levels course;
  for (const auto& entry : state.note.levels) {
    if (entry.first >= state.note.steady && entry.first < *end) course.push_back(entry);
  }
  return course;
}

// Where the course the note's level took so far leads at `index`.
LevelTrend ExpectedLevel(const Levels& course, const StrokeSettings& settings, std::int64_t index) {
  LevelTrend trend = TrendOf(course, index, settings.spreadLowShare);
  // An attack still swelling leads no higher than the loudest it has been.
  double loudest = course.front().second;
  for (const auto& entry : course) loudest = std::max(loudest, entry.second);
  trend.levelDb = std::min(trend.levelDb, loudest);
  return trend;
}

// Against the course the note's level took so far (a piano decays, a flute
// swells, a choir beats): a stroke dips well below where that course leads,
// or a new attack rises well above the dip, by more than the level wandered
// around it.
bool LeavesCourse(const Levels& course, const StrokeSettings& settings, std::int64_t index, double dipDb,
                  double afterDb) {
  const LevelTrend expected = ExpectedLevel(course, settings, index);
  const bool dipsBelow = expected.levelDb - dipDb >=
                         settings.restrikeTrendDipDb + settings.spreadShareOfDip * expected.spreadDb;
  const bool risesAbove = afterDb - dipDb >= settings.restrikeRiseDb + expected.spreadDb;
  return dipsBelow || risesAbove;
}

// Whether the pitch read from step `from` to `to` lies within `cents`, with
// a reading at all.
bool IsPitchStill(const TrackState& state, std::int64_t from, std::int64_t to, double cents) {
  std::optional<double> low;
  std::optional<double> high;
  for (std::int64_t i = from; i <= to; ++i) {
    const TrackedStep* s = state.At(i);
    if (s == nullptr || !s->pitchCents) continue;
    low = std::min(low.value_or(*s->pitchCents), *s->pitchCents);
    high = std::max(high.value_or(*s->pitchCents), *s->pitchCents);
  }
  return low && *high - *low <= cents;
}

// The level's climbs from one step of the course to the next, from step
// `from` on.
std::vector<double> ClimbsOf(const Levels& course, std::int64_t from = std::numeric_limits<std::int64_t>::min()) {
  std::vector<double> climbs;
  for (std::size_t i = 1; i < course.size(); ++i) {
    if (course[i - 1].first >= from && course[i].first == course[i - 1].first + 1) {
      climbs.push_back(course[i].second - course[i - 1].second);
    }
  }
  return climbs;
}

// The level's climbs over two steps of the course, halved: a level that only
// zigzags from one step to the next (a ripple of the analysis, as a
// trumpet's high notes give) climbs none.
std::vector<double> ClimbsOverTwoSteps(const Levels& course) {
  std::vector<double> climbs;
  for (std::size_t i = 2; i < course.size(); ++i) {
    if (course[i].first == course[i - 2].first + 2) climbs.push_back((course[i].second - course[i - 2].second) / 2.0);
  }
  return climbs;
}

// Whether the note's level is calm: known over enough steps, moving little
// in its median step (a choir's beating level, a violin's bow, do not).
bool IsCalm(const StrokeSettings& settings, const std::vector<double>& climbs) {
  if (climbs.size() < settings.leastTrendSteps) return false;
  std::vector<double> moves(climbs.size());
  std::transform(climbs.begin(), climbs.end(), moves.begin(), [](double climb) { return std::fabs(climb); });
  std::sort(moves.begin(), moves.end());
  return MedianOfSorted(moves.data(), moves.size()) <= settings.attackCalmStepDb;
}

// Whether the level's climbs from one step to the next turn up and down in
// turns, as a ripple of the analysis does (a trumpet's high notes), not as
// voices beating or a swell move it.
bool IsRippling(const StrokeSettings& settings, const std::vector<double>& climbs) {
  if (climbs.size() < 2) return false;
  std::size_t turns = 0;
  for (std::size_t i = 1; i < climbs.size(); ++i) {
    if (climbs[i] * climbs[i - 1] < 0.0) ++turns;
  }
  return static_cast<double>(turns) >= settings.rippleTurnShare * static_cast<double>(climbs.size() - 1);
}

// Whether a climb of `steepestDb` in one step is an attack: at least
// attackStepDb, in a calm note (its level moving little in its median step),
// and well steeper than the steepest tenth of the note's own steps so far.
bool IsSteeperThanCalmCourse(const StrokeSettings& settings, const Levels& course, double steepestDb,
                             bool rippleIsCalm = false) {
  if (steepestDb < settings.attackStepDb) return false;
  std::vector<double> climbs = ClimbsOf(course);
  if (!IsCalm(settings, climbs) &&
      !(rippleIsCalm && IsRippling(settings, climbs) && IsCalm(settings, ClimbsOverTwoSteps(course)))) {
    return false;
  }
  std::sort(climbs.begin(), climbs.end());
  const double steepTenth =
      climbs[static_cast<std::size_t>(settings.courseSteepShare * static_cast<double>(climbs.size() - 1))];
  return steepestDb >= steepTenth + settings.attackOverCourseDb;
}

// How far the level of the note's course, from step `from` on, moves in its
// median step off its usual climb (dB; a steady decay moves none), or none
// where too few of its steps follow one another.
std::optional<double> MedianMoveOf(const Levels& course, const StrokeSettings& settings, std::int64_t from) {
  std::vector<double> climbs = ClimbsOf(course, from);
  if (climbs.size() < settings.restlessLeastSteps) return std::nullopt;
  std::sort(climbs.begin(), climbs.end());
  const double usual = MedianOfSorted(climbs.data(), climbs.size());
  for (double& climb : climbs) climb = std::fabs(climb - usual);
  std::sort(climbs.begin(), climbs.end());
  return MedianOfSorted(climbs.data(), climbs.size());
}

// The steepest move of the level in one step from `from` to `to`, upward
// (`sign` 1) or downward (-1), in dB.
std::optional<double> SteepestMove(const TrackState& state, std::int64_t from, std::int64_t to, double sign) {
  std::optional<double> steepest;
  for (std::int64_t i = from; i < to; ++i) {
    const std::optional<double> here = LevelAt(state, i);
    const std::optional<double> next = LevelAt(state, i + 1);
    if (!here || !next) continue;
    const double move = sign * (*next - *here);
    steepest = std::max(steepest.value_or(move), move);
  }
  return steepest;
}

std::optional<double> SteepestClimb(const TrackState& state, std::int64_t from, std::int64_t to) {
  return SteepestMove(state, from, to, 1.0);
}

std::optional<double> SteepestFall(const TrackState& state, std::int64_t from, std::int64_t to) {
  return SteepestMove(state, from, to, -1.0);
}

// Whether the level climbs out of the dip (from `dipFrom` to `dipTo`) well
// more steeply than the note's calm course climbed in its steep steps, on a
// still pitch: a new attack, not a swell, a vibrato or a beat coming round.
bool ClimbsLikeAnAttack(const TrackState& state, const StrokeSettings& settings, const Levels& course,
                        std::int64_t dipFrom, std::int64_t dipTo, bool rippleIsCalm) {
  const std::optional<StepLevel> dip = ExtremeStep(state, dipFrom, dipTo, true);
  const std::int64_t dipStep = dip ? dip->step : dipFrom;
  const bool ripples = rippleIsCalm && !IsCalm(settings, ClimbsOf(course));
  if (!IsPitchStill(state, dipFrom, ripples ? dipTo : dipTo + 1, settings.attackStillCents)) return false;
  const int riseSteps = ripples ? settings.rippleRiseSteps : settings.attackRiseSteps;
  const std::optional<double> steepest = SteepestClimb(state, dipStep, dipStep + riseSteps);
  return steepest && IsSteeperThanCalmCourse(settings, course, *steepest, rippleIsCalm);
}

// Whether the dip (from `dipFrom` to `dipTo`) is a trough of the level's
// own slow swing (a tremolo): the level sank into it slowly from a crest of
// the note, not from its attack, and climbs out of it about as steeply as
// it rose to that crest.
bool IsSwingTrough(const TrackState& state, const StrokeSettings& settings, std::int64_t dipFrom, std::int64_t dipTo) {
  const std::optional<StepLevel> low = ExtremeStep(state, dipFrom, dipTo, true);
  if (!low) return false;
  const std::int64_t trough = low->step;
  const double troughDb = low->levelDb;
  const std::int64_t from = std::max(trough - settings.swingCrestSteps, state.note.start + settings.swingAttackSteps);
  const std::optional<StepLevel> high = ExtremeStep(state, from, trough - 1, false);
  // Loudest at the first step looked at, the level only fell: a decay.
  if (!high || high->step == from || trough - high->step <= settings.swingFallSteps) return false;
  const std::int64_t crest = high->step;
  const double crestDb = high->levelDb;
  const TrackedStep* late = state.At(trough - settings.swingFallSteps);
  if (late == nullptr || !std::isfinite(late->levelDb)) return false;
  if (late->levelDb - troughDb >= settings.swingLateFallShare * (crestDb - troughDb)) return false;
  // The crest rose from a trough of its own, past the attack: a swing, not
  // a decay's wobble.
  const std::int64_t riseFrom = std::max(crest - settings.swingRiseSteps, state.note.start + settings.swingAttackSteps);
  const std::optional<double> before = ExtremeLevel(state, riseFrom, crest - 1, true);
  if (!before || crestDb - *before < settings.swingRiseShare * (crestDb - troughDb)) return false;
  // No deeper than the note's own troughs before it, past its attack: a
  // stroke amid a swing (a violin's vibrato moving its level) dips deeper.
  const std::optional<double> lowest = ExtremeLevel(state, state.note.start + settings.swingAttackSteps, crest - 1,
                                                    true);
  if (!lowest || troughDb < *lowest - settings.swingDeeperDb) return false;
  const std::optional<double> rise = SteepestClimb(state, riseFrom, crest);
  // The climb out: from the trough through the cue's attack.
  const std::optional<double> climb = SteepestClimb(state, trough, dipTo + settings.attackRiseSteps);
  return rise && climb && *climb <= *rise + settings.swingClimbOverRiseDb;
}

// The pitch read at step `index` where it is the sounding note's: a reading
// an octave off is the detector's.
std::optional<double> NotePitchAt(const TrackState& state, std::int64_t index) {
  const TrackedStep* s = state.At(index);
  if (s == nullptr || !s->pitchCents ||
      std::fabs(*s->pitchCents - state.note.pitchCents) > state.steadiness.heldCents) {
    return std::nullopt;
  }
  return s->pitchCents;
}

// Whether the dip (from `dipFrom` to `dipTo`) is a trough of a swing that
// moves the pitch with the level (a flute's vibrato with its tremolo): the
// pitch swings through the trough, rising and falling with the level since
// the crest before it, a crest not too near nor too far above it. A stroke
// lets the note go on a held pitch.
bool IsVibratoTrough(const TrackState& state, const StrokeSettings& settings, std::int64_t dipFrom,
                     std::int64_t dipTo) {
  const std::optional<StepLevel> low = ExtremeStep(state, dipFrom, dipTo, true);
  if (!low) return false;
  const std::int64_t trough = low->step;
  const std::optional<StepLevel> high = ExtremeStep(state, trough - settings.swingCrestSteps, trough - 1, false);
  if (!high || trough - high->step < settings.vibratoCrestSteps ||
      high->levelDb - low->levelDb > settings.vibratoDepthDb) {
    return false;
  }
  const std::int64_t crest = high->step;
  std::optional<double> lowCents;
  std::optional<double> highCents;
  for (std::int64_t i = trough - kBeforeTrough; i <= trough + kAfterTrough; ++i) {
    if (const std::optional<double> pitch = NotePitchAt(state, i)) {
      lowCents = std::min(lowCents.value_or(*pitch), *pitch);
      highCents = std::max(highCents.value_or(*pitch), *pitch);
    }
  }
  if (!lowCents || *highCents - *lowCents < settings.vibratoSwingCents) return false;
  std::vector<std::pair<double, double>> pairs;  // (level, pitch)
  for (std::int64_t i = crest; i <= trough + kAfterTrough; ++i) {
    const std::optional<double> pitch = NotePitchAt(state, i);
    if (pitch && std::isfinite(state.At(i)->levelDb)) pairs.emplace_back(state.At(i)->levelDb, *pitch);
  }
  if (pairs.size() < 3) return false;
  double meanLevel = 0.0;
  double meanPitch = 0.0;
  for (const auto& [level, pitch] : pairs) {
    meanLevel += level;
    meanPitch += pitch;
  }
  meanLevel /= static_cast<double>(pairs.size());
  meanPitch /= static_cast<double>(pairs.size());
  double covariance = 0.0;
  double levelSpread = 0.0;
  double pitchSpread = 0.0;
  for (const auto& [level, pitch] : pairs) {
    covariance += (level - meanLevel) * (pitch - meanPitch);
    levelSpread += (level - meanLevel) * (level - meanLevel);
    pitchSpread += (pitch - meanPitch) * (pitch - meanPitch);
  }
  if (levelSpread <= 0.0 || pitchSpread <= 0.0) return false;
  return covariance / std::sqrt(levelSpread * pitchSpread) >= settings.vibratoInStep;
}

// Where the level falls at an onset, later than a dip would lie, to well
// below the note's course and swells again from there: the old stroke let go
// and a new one begun softer. The step of that trough, or none.
std::optional<std::int64_t> FallAndSwell(const TrackState& state, const StrokeSettings& settings, const Levels& course,
                                         std::int64_t index, double beforeDb) {
  const std::optional<StepLevel> lowest = ExtremeStep(state, index - settings.dipBeforeSteps,
                                                      index + settings.fallAfterSteps, true);
  if (!lowest) return std::nullopt;
  const std::int64_t trough = lowest->step;
  const double troughDb = lowest->levelDb;
  // The level turns there: a fall still going on is a note ending.
  if (const std::optional<double> next = ExtremeLevel(state, trough + 1, trough + settings.beatLowSteps, true);
      !next || *next < troughDb) {
    return std::nullopt;
  }
  // A later cue before the level has swelled again is the stroke's own, and
  // dates it better (an onset placed early, before the level fell).
  for (std::int64_t i = index + 1; i <= trough + settings.fallSwellSteps + settings.dipBeforeSteps; ++i) {
    if (const TrackedStep* s = state.At(i); s != nullptr && (s->onsetCs || IsTimbreJump(state, settings, i))) {
      return std::nullopt;
    }
  }
  const std::optional<double> swell =
      ExtremeLevel(state, trough + 1,
                   std::min<std::int64_t>(trough + settings.fallSwellSteps, index + state.lookAheadSteps - 1), false);
  if (!swell || *swell - troughDb < settings.fallSwellDb || *swell < beforeDb - settings.timbreFadeDb) {
    return std::nullopt;
  }
  const LevelTrend expected = ExpectedLevel(course, settings, index);
  if (expected.levelDb - troughDb < settings.fallBelowCourseDb + settings.spreadShareOfDip * expected.spreadDb) {
    return std::nullopt;
  }
  return trough;
}

// The pitch that the detector reads once the stroke has settled: still the
// note's? Read as late as the look-ahead shows it; but where the note came
// back about as loud as it was (`comesBack`), before the next onset after
// the detector has settled, where that holds: a quick repeat (a sixteenth at
// tempo 112 lasts 13 steps) is followed within the look-ahead by the next
// note, whose pitch is not the stroke's.
StrokeVerdict SettledPitch(const TrackState& state, const StrokeSettings& settings, std::int64_t index,
                           StrokeVerdict stroke, bool comesBack) {
  const std::int64_t settled = index + settings.pitchLagSteps;
  const std::int64_t latest = index + state.lookAheadSteps - state.steadiness.steadySteps;
  // Another pitch holding before the detector has settled on the stroke's:
  // the cue was that note's onset (a passing note held back, as in a
  // trumpet's quick turn in a room, struck again on the held pitch).
  for (std::int64_t j = index + 1; j < settled; ++j) {
    if (const std::optional<double> pitch = state.SteadyPitchAt(j);
        pitch && std::fabs(*pitch - state.note.pitchCents) > state.steadiness.heldCents &&
        std::fabs(*pitch - state.note.pitchCents) < state.steadiness.octaveErrorCents) {
      return StrokeVerdict::kOtherPitch;
    }
  }
  std::int64_t beforeNext = latest;
  for (std::int64_t j = settled + 1; j <= latest && comesBack; ++j) {
    if (const TrackedStep* s = state.At(j); s != nullptr && s->onsetCs) {
      beforeNext = j - 1;
      break;
    }
  }
  for (const std::int64_t last : {beforeNext, latest}) {
    for (std::int64_t j = last; j >= settled; --j) {
      const std::optional<double> pitch = state.SteadyPitchAt(j);
      if (pitch) {
        return std::fabs(*pitch - state.note.pitchCents) <= state.steadiness.heldCents ? stroke
                                                                                       : StrokeVerdict::kOtherPitch;
      }
    }
  }
  return StrokeVerdict::kNoPitch;
}

// The level at a cue: its lowest around it, and the note's loudest before
// and after that dip.
struct DipAtCue {
  std::int64_t from = 0;
  std::int64_t to = 0;
  double dipDb = 0.0;
  double beforeDb = 0.0;
  double afterDb = 0.0;
  double depthDb() const { return std::min(beforeDb, afterDb) - dipDb; }
};

std::optional<DipAtCue> MeasureDip(const TrackState& state, const StrokeSettings& settings, std::int64_t index) {
  DipAtCue cue;
  cue.from = index - settings.dipBeforeSteps;
  cue.to = index + settings.dipAfterSteps;
  std::optional<double> dip = ExtremeLevel(state, cue.from, cue.to, true);
  // An attack that the detector heard only steps after it began (a reed's
  // after a gap) climbs out of a dip that may lie before those steps:
  // repeats within 250 ms in tunes full of them found 1951 of 4302, not
  // 1943.
  if (const TrackedStep* step = state.At(index); dip && step->onsetCs) {
    const auto attack = static_cast<std::int64_t>(std::floor(step->attackCs));
    if (const std::optional<StepLevel> earlier = ExtremeStep(state, attack - 1, cue.from - 1, true);
        earlier && earlier->levelDb < *dip) {
      cue.from = earlier->step;
      dip = earlier->levelDb;
    }
  }
  // Before the dip: the note itself, not the silence it began after.
  const std::optional<double> before =
      ExtremeLevel(state, std::max(index - settings.levelBeforeSteps, state.note.steady), cue.from - 1, false);
  const std::optional<double> after = ExtremeLevel(state, cue.to, index + settings.levelAfterSteps, false);
  if (!dip || !before || !after) return std::nullopt;
  cue.dipDb = *dip;
  cue.beforeDb = *before;
  cue.afterDb = *after;
  return cue;
}

// The course before the dip without the dips at earlier onsets that were no
// stroke for the course alone: a repeat missed there would stay in the
// course and widen its wandering, so that the next repeat, dipping as deep,
// is missed too. A trough the note's own swing, beats or vibrato explain
// stays in it.
Levels CourseWithoutDips(const TrackState& state, const StrokeSettings& settings, const Levels& course) {
  if (course.empty()) return course;
  std::vector<std::pair<std::int64_t, std::int64_t>> dips;
  // Only a dip the note came back from before this one's fall began: two
  // onsets in one trough (a flute's vibrato) are one dip.
  const std::int64_t end = course.back().first;
  for (const std::int64_t c : state.note.courseMisses) {
    if (c < course.front().first || c + settings.earlierDipAfterSteps + settings.earlierDipBackSteps > end) continue;
    const TrackedStep* s = state.At(c);
    if (s == nullptr || !s->onsetCs) continue;
    const std::optional<DipAtCue> earlier = MeasureDip(state, settings, c);
    if (!earlier || earlier->depthDb() < settings.earlierDipDb) continue;
    const std::optional<double> back = ExtremeLevel(state, c + settings.earlierDipAfterSteps + 1, end, false);
    if (back && *back >= earlier->beforeDb - settings.comesBackDb) {
      dips.emplace_back(earlier->from, c + settings.earlierDipAfterSteps);
    }
  }
  if (dips.empty()) return course;
  Levels kept;
  for (const auto& entry : course) {
    const bool inDip = std::any_of(dips.begin(), dips.end(), [&entry](const auto& dip) {
      return entry.first >= dip.first && entry.first <= dip.second;
    });
    if (!inDip) kept.push_back(entry);
  }
  return kept.size() >= settings.leastTrendSteps ? kept : course;
}

// Where the level began to fall into the dip from `from` to `to`: back from
// the dip's lowest step over its bottom, then while each step before stood
// well higher, at most courseFallSteps; no later than `from`. Only a note
// let go quickly, on a still pitch, has such a fall; a swell sinking slowly
// keeps its course.
std::int64_t FallStartBefore(const TrackState& state, const StrokeSettings& settings, std::int64_t from,
                             std::int64_t to) {
  const std::optional<StepLevel> trough = ExtremeStep(state, from, to, true);
  if (!trough) return from;
  std::int64_t bottom = trough->step;
  while (trough->step - bottom < settings.courseBottomSteps) {
    const std::optional<double> before = LevelAt(state, bottom - 1);
    if (!before || *before > trough->levelDb + settings.courseBottomDb) break;
    --bottom;
  }
  std::int64_t start = bottom;
  while (trough->step - start < settings.courseFallSteps) {
    const std::optional<double> here = LevelAt(state, start);
    const std::optional<double> before = LevelAt(state, start - 1);
    if (!here || !before || *before < *here + settings.courseFallStepDb) break;
    --start;
  }
  // A note let go holds its pitch as it falls; a vibrato's swing into its
  // trough moves it.
  const std::optional<double> top = LevelAt(state, start);
  if (start == bottom || !top || *top - trough->levelDb < settings.courseFallDb ||
      !IsPitchStill(state, start, trough->step, settings.courseFallStillCents)) {
    return from;
  }
  return std::min(start, from);
}

// Whether the note was let go quickly into the dip at a cue, on a still
// pitch, in a calm note: a wind struck again soon after it was let go,
// whose dip the level's course explains.
bool IsLetGo(const TrackState& state, const StrokeSettings& settings, const Levels& course, const DipAtCue& cue) {
  if (cue.depthDb() < settings.letGoDipDb || !IsCalm(settings, ClimbsOf(course))) return false;
  const std::optional<StepLevel> trough = ExtremeStep(state, cue.from, cue.to, true);
  if (!trough ||
      !IsPitchStill(state, trough->step - kBeforeTrough, trough->step + kAfterTrough, settings.letGoStillCents)) {
    return false;
  }
  const std::optional<double> fall = SteepestFall(state, trough->step - settings.letGoFallSteps, trough->step);
  return fall && *fall >= settings.letGoFallDb;
}

// Whether a note is struck again with no dip at all (a key restruck before
// it was let go, a tongue or a bow on the next note at once): at the onset
// the level leaps above where it was and where its course leads, as steeply
// as an attack, on a still pitch.
bool LeapsLikeAnAttack(const TrackState& state, const StrokeSettings& settings, const Levels& course,
                       const DipAtCue& cue, std::int64_t index) {
  const LevelTrend expected = ExpectedLevel(course, settings, index);
  // Against the steps just before the onset, not the note's loudest a
  // little earlier: a decay had it louder there.
  const std::optional<double> justBefore = ExtremeLevel(state, cue.from, index - 1, false);
  if (!justBefore || cue.afterDb - std::max(*justBefore, expected.levelDb) < settings.leapAboveDb + expected.spreadDb) {
    return false;
  }
  if (!IsPitchStill(state, cue.from, index + settings.attackRiseSteps, settings.quickAttackCents)) return false;
  const std::optional<double> steepest = SteepestClimb(state, cue.from, index + settings.leapSteps);
  return steepest && IsSteeperThanCalmCourse(settings, course, *steepest);
}

// The mean of the finite levels from step `from` to `to`, or none.
std::optional<double> MeanLevel(const TrackState& state, std::int64_t from, std::int64_t to) {
  double sum = 0.0;
  int count = 0;
  for (std::int64_t i = from; i <= to; ++i) {
    if (const std::optional<double> level = LevelAt(state, i)) {
      sum += *level;
      ++count;
    }
  }
  if (count == 0) return std::nullopt;
  return sum / count;
}

// Whether the pitch, still over the steps before an onset, steps at it to a
// reading well away: a note struck again with no gap whose new attack
// starts a little off the old tone (a trumpet's tongue), where the calm
// level tells nothing. Still is along the line the readings drift on (a
// trumpet's tone rises slowly through its note); a held note's pitch swings
// off any line (a vibrato) or only goes on along it.
bool StepsInPitch(const TrackState& state, const StrokeSettings& settings, const Levels& course, std::int64_t index) {
  if (!IsCalm(settings, ClimbsOverTwoSteps(course))) return false;
  const std::int64_t from = index - settings.pitchStepBeforeSteps;
  if (from < state.note.steady) return false;
  std::vector<double> before;
  for (std::int64_t i = from; i < index - 1; ++i) {
    if (const std::optional<double> cents = NotePitchAt(state, i)) before.push_back(*cents);
  }
  if (before.size() < settings.pitchStepReadings) return false;
  std::sort(before.begin(), before.end());
  const double held = before[(before.size() - 1) / 2];
  auto near = [&](std::optional<double> cents) {
    return cents && std::fabs(*cents - held) <= settings.pitchStepNearCents;
  };
  StepValues still;  // (step, cents)
  for (std::int64_t i = from; i < index - 1; ++i) {
    if (const std::optional<double> cents = NotePitchAt(state, i); near(cents)) still.emplace_back(i, *cents);
  }
  if (still.size() < settings.pitchStepReadings) return false;
  const LineFit line = FitLine(still, 0.0);
  if (line.spread > settings.pitchStepStillCents || std::fabs(line.slope) > settings.pitchStepDriftCents) return false;
  double steepest = 0.0;
  std::optional<double> previous;
  std::vector<double> landing;
  const std::int64_t to = index + settings.pitchStepAfterSteps;
  for (std::int64_t i = index - 1; i <= to; ++i) {
    std::optional<double> cents = NotePitchAt(state, i);
    if (!near(cents)) cents.reset();
    if (cents && previous) steepest = std::max(steepest, std::fabs(*cents - *previous - line.slope));
    if (cents && i > to - settings.pitchStepLandingSteps) landing.push_back(*cents - line.At(i));
    previous = cents;
  }
  if (steepest < settings.pitchStepCents || landing.empty()) return false;
  std::sort(landing.begin(), landing.end());
  if (std::fabs(MedianOfSorted(landing.data(), landing.size())) < settings.pitchStepAwayCents) return false;
  // The level goes on where it was: a bow swelling as its vibrato sets in
  // does not.
  const std::optional<double> was = MeanLevel(state, index - 1 - settings.pitchStepLandingSteps, index - 2);
  const std::optional<double> goesOn = MeanLevel(state, to - settings.pitchStepLandingSteps + 1, to);
  return was && goesOn && std::fabs(*goesOn - *was) <= settings.pitchStepLevelHoldsDb;
}

// A quick repeat, before a move has settled or the note's course is known:
// a deep dip at an onset on a still pitch (two notes sounding together make
// the pitch read waver), after which the note comes back about as loud as
// the notes lately were (a release dying away does not).
bool IsQuickRepeat(const TrackState& state, const StrokeSettings& settings, const DipAtCue& cue, std::int64_t index) {
  const std::optional<double> lately = ExtremeLevel(state, state.first, cue.from - 1, false);
  return cue.depthDb() >= settings.quickDipDb && cue.afterDb >= lately.value_or(cue.afterDb) - settings.quickFadeDb &&
         IsPitchStill(state, cue.from, index, settings.quickStillCents) &&
         IsPitchStill(state, cue.from, cue.to + 1, settings.quickAttackCents);
}

// Whether a dip lies well below the lowest level of the note's course: no
// trough of its beats or its vibrato's swing came down so far.
bool DipsBelowCourse(const Levels& course, const StrokeSettings& settings, double dipDb) {
  if (course.empty()) return false;
  const auto lowest = std::min_element(course.begin(), course.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
  return dipDb <= lowest->second - settings.restartBelowCourseDb;
}

// A note whose level beats dips like a stroke before it and after it too.
bool BeatsAround(const TrackState& state, const StrokeSettings& settings, std::int64_t beforeFrom,
                 std::int64_t beforeTo, std::int64_t afterFrom, std::int64_t index, double dipDb) {
  const int beats = DipsWithin(state, settings, beforeFrom, beforeTo, dipDb) +
                    DipsWithin(state, settings, afterFrom, index + state.lookAheadSteps - 1, dipDb);
  return beats >= settings.restrikeBeats;
}

// Whether the sound stops repeating at the note's period just after the
// onset at `index`, well beyond how far it ever did in the note's course,
// in a note whose level does not move in every step (voices beating repeat
// poorly at any moment).
bool BreaksPeriod(const TrackState& state, const StrokeSettings& settings, const Levels& course, std::int64_t index) {
  if (const std::optional<double> moves = MedianMoveOf(course, settings, state.note.start + settings.swingAttackSteps);
      moves && *moves > settings.restlessMoveDb) {
    return false;
  }
  std::optional<double> mostBefore;
  std::size_t counted = 0;
  for (std::int64_t i = std::max(state.note.steady, index - settings.periodCourseSteps);
       i <= index - settings.periodCourseGapSteps; ++i) {
    const TrackedStep* step = state.At(i);
    if (step == nullptr || !step->periodMismatch) continue;
    mostBefore = std::max(mostBefore.value_or(*step->periodMismatch), *step->periodMismatch);
    ++counted;
  }
  if (!mostBefore || counted < settings.periodCourseLeastSteps) return false;
  // Let go into a gap: the note ends there, and what sounds on is its
  // release (and a room's echo), which repeats poorly; the gap's own onset
  // tells whether it is struck again.
  const TrackedStep* at = state.At(index);
  const std::optional<double> lowest =
      ExtremeLevel(state, index,
                   std::min<std::int64_t>(index + settings.levelAfterSteps, index + state.lookAheadSteps - 1), true);
  if (at == nullptr || !lowest || !(*lowest > at->levelDb - settings.restrikeGapDb)) return false;
  std::optional<double> after;
  for (std::int64_t i = index;
       i <= std::min<std::int64_t>(index + settings.periodBreakSteps, index + state.lookAheadSteps - 1); ++i) {
    const TrackedStep* step = state.At(i);
    // A break after the next onset is that onset's.
    if (step == nullptr || (i > index && step->onsetCs)) break;
    // Another pitch read, or heard under the note: a move, whose new tone
    // repeats at the old period no better.
    for (const std::optional<double>& cents : {step->pitchCents, step->underCents}) {
      if (cents && std::fabs(*cents - state.note.pitchCents) > state.steadiness.heldCents) return false;
    }
    if (step->periodMismatch) after = std::max(after.value_or(*step->periodMismatch), *step->periodMismatch);
  }
  return after && *after >= settings.periodBreakLeast &&
         *after >= settings.periodBreakOverCourse * std::max(*mostBefore, settings.periodCourseFloor);
}

}  // namespace

bool IsStroke(StrokeVerdict verdict) {
  return verdict == StrokeVerdict::kStrokeByGap || verdict == StrokeVerdict::kStrokeByTimbre ||
         verdict == StrokeVerdict::kStrokeByCourse || verdict == StrokeVerdict::kStrokeByAttack ||
         verdict == StrokeVerdict::kStrokeQuick || verdict == StrokeVerdict::kStrokeByFall ||
         verdict == StrokeVerdict::kStrokeByLeap || verdict == StrokeVerdict::kStrokeBelowBeats ||
         verdict == StrokeVerdict::kStrokeByPitchStep || verdict == StrokeVerdict::kStrokeByCalmGap ||
         verdict == StrokeVerdict::kStrokeByLetGo || verdict == StrokeVerdict::kStrokeByPeriodBreak ||
         verdict == StrokeVerdict::kStrokeOverMisses || verdict == StrokeVerdict::kStrokeOverRipple;
}

const char* NameOf(StrokeVerdict verdict) {
  switch (verdict) {
    case StrokeVerdict::kNoCue:
      return "no onset or jump of timbre";
    case StrokeVerdict::kTooSoon:
      return "too soon in the note";
    case StrokeVerdict::kSettling:
      return "a move still settling";
    case StrokeVerdict::kNoLevels:
      return "no level around the dip";
    case StrokeVerdict::kShallowDip:
      return "too shallow a dip";
    case StrokeVerdict::kTimbreNoStroke:
      return "a jump of timbre where the note swells or fades on";
    case StrokeVerdict::kCourseUnknown:
      return "the level's course not known yet";
    case StrokeVerdict::kWithinCourse:
      return "a dip within the level's course";
    case StrokeVerdict::kBeating:
      return "the level beats";
    case StrokeVerdict::kRestlessLevel:
      return "a level moving in every step, as beating voices move it";
    case StrokeVerdict::kSwingTrough:
      return "a trough of the level's swing";
    case StrokeVerdict::kVibratoTrough:
      return "a trough of the level's swing, the pitch swinging with it";
    case StrokeVerdict::kOtherPitch:
      return "another pitch follows";
    case StrokeVerdict::kNoPitch:
      return "no steady pitch follows";
    case StrokeVerdict::kStrokeByGap:
      return "struck again: a gap";
    case StrokeVerdict::kStrokeByTimbre:
      return "struck again: a jump of timbre";
    case StrokeVerdict::kStrokeByCourse:
      return "struck again: a dip out of the level's course";
    case StrokeVerdict::kStrokeByAttack:
      return "struck again: an attack steeper than the note's course";
    case StrokeVerdict::kStrokeQuick:
      return "struck again: a deep dip on a still pitch, early in the note";
    case StrokeVerdict::kStrokeByFall:
      return "struck again: a fall out of the level's course, swelling again";
    case StrokeVerdict::kStrokeByLeap:
      return "struck again: a leap of the level with no dip, as steep as an attack";
    case StrokeVerdict::kStrokeBelowBeats:
      return "struck again: a bow's new stroke, dipping below the note's beats";
    case StrokeVerdict::kStrokeByPitchStep:
      return "struck again: a still pitch steps at the onset";
    case StrokeVerdict::kStrokeByCalmGap:
      return "struck again: a gap at a jump of timbre in a calm note";
    case StrokeVerdict::kStrokeByLetGo:
      return "struck again: let go quickly into a dip on a still pitch";
    case StrokeVerdict::kStrokeByPeriodBreak:
      return "struck again: the sound stops repeating at the note's period";
    case StrokeVerdict::kStrokeOverMisses:
      return "struck again: out of the note's course once the dips of repeats missed before are left out";
    case StrokeVerdict::kStrokeOverRipple:
      return "struck again: an attack steeper than the note's course, whose level only ripples";
  }
  return "";
}

StrokeVerdict JudgeStroke(const TrackState& state, const StrokeSettings& settings, std::int64_t index) {
  const SoundingNote& note = state.note;
  const TrackedStep* step = state.At(index);
  if (!note.sounding || step == nullptr) return StrokeVerdict::kNoCue;
  const bool onset = step->onsetCs.has_value();
  const bool timbre = TimbreCue(state, settings, index, onset);
  if (!onset && !timbre) return StrokeVerdict::kNoCue;
  if (index - note.start <= state.steadiness.steadySteps) return StrokeVerdict::kTooSoon;
  // Straight after a move from another note the two may still sound
  // together, and their level waver: no stroke yet, but a quick one.
  const bool settling = note.afterMove && index - note.start < settings.settlingSteps;
  // A note moved to may still swell and change its timbre as it settles (a
  // flute's or a piano's in a room): no leap, nor soon a jump of timbre with
  // no onset, is its stroke then.
  const bool swelling = note.afterMove && index - note.start < settings.moveSwellSteps;
  if (!onset && note.afterMove && index - note.start < settings.moveTimbreSteps) return StrokeVerdict::kSettling;
  // The level dips at the stroke: below what it was before and what it is after.
  const std::optional<DipAtCue> cue = MeasureDip(state, settings, index);
  if (!cue) return settling ? StrokeVerdict::kSettling : StrokeVerdict::kNoLevels;
  const double depth = cue->depthDb();
  const bool comesBack = cue->afterDb >= cue->beforeDb - settings.comesBackDb;
  const bool quick = onset && IsQuickRepeat(state, settings, *cue, index);
  if (settling && !quick) return StrokeVerdict::kSettling;
  const Levels course = CourseBefore(state, settings, index);
  // A dip at the onset too shallow or within the course: the level may
  // still fall later, to well below it, and swell again.
  auto unlessFalls = [&](StrokeVerdict verdict) {
    if (onset && !settling && StepsInPitch(state, settings, course, index)) {
      return SettledPitch(state, settings, index, StrokeVerdict::kStrokeByPitchStep, comesBack);
    }
    if (!onset || settling || course.size() < settings.leastTrendSteps) return verdict;
    const std::optional<std::int64_t> trough = FallAndSwell(state, settings, course, index, cue->beforeDb);
    if (!trough) {
      return BreaksPeriod(state, settings, course, index)
                 ? SettledPitch(state, settings, index, StrokeVerdict::kStrokeByPeriodBreak, comesBack)
                 : verdict;
    }
    if (BeatsAround(state, settings, course.front().first, cue->from - 1, *trough + 1, index, settings.beatDipDb)) {
      return StrokeVerdict::kBeating;
    }
    return SettledPitch(state, settings, index, StrokeVerdict::kStrokeByFall, comesBack);
  };
  if (depth < settings.restrikeDipDb) {
    if (onset && !settling && !swelling && course.size() >= settings.leastTrendSteps &&
        LeapsLikeAnAttack(state, settings, course, *cue, index) &&
        !BeatsAround(state, settings, course.front().first, cue->from - 1, cue->to + 1, index, settings.beatDipDb)) {
      return SettledPitch(state, settings, index, StrokeVerdict::kStrokeByLeap, comesBack);
    }
    return unlessFalls(StrokeVerdict::kShallowDip);
  }
  // With a jump of timbre a shallow dip is enough (a bow's change hardly lets
  // the string go), where the note then goes on about as loud.
  const std::optional<double> goesOn = ExtremeLevel(state, cue->to + 1, index + settings.goesOnSteps, false);
  const bool jump = timbre && goesOn && *goesOn <= cue->beforeDb + settings.timbreLouderDb &&
                    *goesOn >= cue->beforeDb - settings.timbreFadeDb;
  // A gap is a stroke however the note goes on, in a calm note (a clarinet
  // let go as it is struck again comes back louder; a choir's beating level
  // falls as deep and swells again), unless an onset follows as the level
  // comes back: the new note's own, which dates it better than the old
  // one's release.
  const bool calmGap = depth >= settings.restrikeGapDb && IsCalm(settings, ClimbsOf(course)) &&
                       !OnsetWithin(state, index + 1, index + settings.levelAfterSteps);
  if (!jump && !onset && !calmGap) return StrokeVerdict::kTimbreNoStroke;
  const bool gap = jump || depth >= settings.restrikeGapDb;
  const bool early = settling || course.size() < settings.leastTrendSteps;
  if (!gap && early && !quick) return StrokeVerdict::kCourseUnknown;
  // What else the dip must be: no beat, no trough of a swing, no restless level.
  auto confirm = [&](bool attack, bool letGo, bool overMisses) {
    // A bow's new stroke swells again from below where the old one had come:
    // only troughs a share as deep as the stroke's count (a bowed note's level
    // wanders too, less).
    const bool restarts = jump && *goesOn <= cue->beforeDb - settings.restartQuieterDb;
    const double beatDipDb = restarts ? std::max(settings.beatDipDb, depth * settings.jumpBeatShare)
                                      : settings.beatDipDb;
    const std::int64_t courseFrom = course.empty() ? cue->from : course.front().first;
    if (BeatsAround(state, settings, courseFrom, cue->from - 1, cue->to + 1, index, beatDipDb)) {
      if (!restarts || !DipsBelowCourse(course, settings, cue->dipDb)) return StrokeVerdict::kBeating;
      return SettledPitch(state, settings, index, StrokeVerdict::kStrokeBelowBeats, comesBack);
    }
    const bool byCourse = !jump && !early && !attack && depth < settings.restrikeGapDb;
    if (byCourse && IsSwingTrough(state, settings, cue->from, cue->to)) return StrokeVerdict::kSwingTrough;
    if (byCourse && IsVibratoTrough(state, settings, cue->from, cue->to)) return StrokeVerdict::kVibratoTrough;
    // Voices beating move the level in every step, and their partials the
    // spectrum's shape: a jump of timbre there is no stroke, only a gap is.
    if (const std::optional<double> moves = MedianMoveOf(course, settings, note.start + settings.swingAttackSteps);
        jump && depth < settings.restrikeGapDb && moves && *moves > settings.restlessMoveDb) {
      return StrokeVerdict::kRestlessLevel;
    }
    const StrokeVerdict stroke = jump                              ? StrokeVerdict::kStrokeByTimbre
                                 : !onset                          ? StrokeVerdict::kStrokeByCalmGap
                                 : depth >= settings.restrikeGapDb ? StrokeVerdict::kStrokeByGap
                                 : attack                          ? StrokeVerdict::kStrokeByAttack
                                 : letGo                           ? StrokeVerdict::kStrokeByLetGo
                                 : early                           ? StrokeVerdict::kStrokeQuick
                                 : overMisses                      ? StrokeVerdict::kStrokeOverMisses
                                                                   : StrokeVerdict::kStrokeByCourse;
    return SettledPitch(state, settings, index, stroke, comesBack);
  };
  if (gap || early) return confirm(false, false, false);
  const Levels fallen = CourseBefore(state, settings, index, FallStartBefore(state, settings, cue->from, cue->to));
  const bool leaves = LeavesCourse(fallen, settings, index, cue->dipDb, cue->afterDb);
  if (leaves) return confirm(false, false, false);
  // Out of the course only once the dips of repeats missed before are left
  // out of it; where that is no stroke, the dip is judged as within it.
  if (LeavesCourse(CourseWithoutDips(state, settings, fallen), settings, index, cue->dipDb, cue->afterDb)) {
    if (const StrokeVerdict verdict = confirm(false, false, true); IsStroke(verdict)) return verdict;
  }
  const bool calmAttack = ClimbsLikeAnAttack(state, settings, course, cue->from, cue->to, false);
  const bool rippleAttack = !calmAttack && settings.attackOverRipple &&
                            ClimbsLikeAnAttack(state, settings, course, cue->from, cue->to, true);
  const bool attack = calmAttack || rippleAttack;
  // Steeper than the note's course climbed once the attacks of repeats
  // missed before are left out of it (a piano's sixteenths on one pitch).
  if (!attack && ClimbsLikeAnAttack(state, settings, CourseWithoutDips(state, settings, course), cue->from, cue->to,
                                    settings.attackOverRipple)) {
    if (const StrokeVerdict verdict = confirm(false, false, true); IsStroke(verdict)) return verdict;
  }
  const bool letGo = !attack && onset && IsLetGo(state, settings, course, *cue);
  if (!attack && !letGo) return unlessFalls(StrokeVerdict::kWithinCourse);
  const StrokeVerdict verdict = confirm(attack, letGo, false);
  return rippleAttack && verdict == StrokeVerdict::kStrokeByAttack ? StrokeVerdict::kStrokeOverRipple : verdict;
}

namespace {

// Where the level stopped falling into the trough that the attack at
// `attackCs` climbs out of: the first step of its bottom. The onset is heard
// at the trough's lowest step, or as the level climbs out of it; the note
// was struck where it no longer fell. `attackCs` where the attack does not
// climb out of a fall.
double BottomStartAt(const TrackState& state, const StrokeSettings& settings, double attackCs) {
  const auto trough = static_cast<std::int64_t>(std::floor(attackCs));
  const std::optional<double> troughDb = LevelAt(state, trough);
  const std::optional<double> after = LevelAt(state, trough + 1);
  if (!troughDb || !after || *after <= *troughDb) return attackCs;
  std::int64_t bottom = trough;
  while (trough - bottom < settings.strokeBottomSteps) {
    const std::optional<double> before = LevelAt(state, bottom - 1);
    if (!before || *before < *troughDb || *before > *troughDb + settings.strokeBottomDb) break;
    --bottom;
  }
  const std::optional<double> fallen = LevelAt(state, bottom - 1);
  if (bottom == trough || !fallen || *fallen < *LevelAt(state, bottom) + settings.strokeFallStepDb) return attackCs;
  return static_cast<double>(bottom) + settings.strokeBottomShare;
}

}  // namespace

StrokeTime StrokeTimeAt(const TrackState& state, const StrokeSettings& settings, const OnsetDatingSettings& dating,
                        std::int64_t index) {
  if (state.At(index)->onsetCs) {
    const double attack = AttackTimeAt(state, dating, index);
    const double bottom = std::max(BottomStartAt(state, settings, attack), static_cast<double>(state.EarliestOpen()));
    if (bottom < attack) return StrokeTime{bottom, kStrokeAtDipBottomRule};
    return StrokeTime{attack};
  }
  // The change is measured across a few steps: it peaks after the stroke.
  return StrokeTime{
      std::max(static_cast<double>(index - settings.timbrePeakLagSteps), static_cast<double>(state.EarliestOpen()))};
}
