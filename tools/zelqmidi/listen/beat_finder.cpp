#include "tools/zelqmidi/listen/beat_finder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include "tools/zelqmidi/listen/beat_clock.h"

namespace {

constexpr double kCsPerMinute = 6000.0;
// Multiples of a beat whose onset pairs vouch for it: a bar of four.
constexpr int kBeatMultiples = 4;
constexpr double kPeriodStepCs = 0.25;  // the beats tried, apart
// A rubato's beat swings between a fast phase and a slow one, so the times
// between its onsets pile up near both ends of the swing and the best beat
// alone is one phase's: the take's beat is the middle (by score) of the beats
// within this share of it. Measured without --tempo (tempo found of 36 dev
// takes each, no-tempo, human, free-rubato over the notes; then of 39 probe
// jigs, reels, hornpipes, airs and waltzes): the best beat alone 36 35 34, 33
// 34 17; 0.08 36 36 34, 33 34 19; 0.1 36 36 34, 33 34 22; 0.12 36 36 34, 32
// 33 22; 0.15 36 35 32, 31 32 23; the middle sought again from the middle
// found until it stays, 0.1: 36 35 29.
constexpr double kPeakReachShare = 0.1;
// A beat that follows the player lies within these shares of the one before.
constexpr double kShortestBeatShare = 0.67;
constexpr double kLongestBeatShare = 1.5;
// A beat that follows the player is at most this much longer or shorter
// than the one before it (a rubato of +-10 % over two bars changes the beat
// by 8 % at most); beats longer than this (cs, the slowest tempo looked
// for) are followed as a steady beat is, so that a beat's length fits a
// byte and the search stays within its time.
constexpr double kLargestChangeShare = 0.2;
constexpr double kLongestFollowedBeatCs = 150.0;
constexpr std::uint8_t kFirstBeat = 0xFF;
constexpr int kGridPerBeat = 4;       // the confidence's grid: quarters of a beat
constexpr double kSpreadsKept = 3.0;  // an onset's place is counted this many spreads from it
// Half way between the beats found lie nearly as many notes as on them: a
// beat of two of the player's, whose halves are his beats as much as the
// beats are. Measured on the dev melodies' takes: the halves of the player's
// own beats weigh 0.02 to 0.52 of them (his offbeats are shorter notes), the
// halves of a beat of two of his 0.50 to 0.72.
constexpr double kEqualHalvesShare = 0.55;
// A steady beat replaces a followed path where it puts this much more of
// the notes (by weight) on its grid: a human's drifting take fits both
// alike (probe takes without --tempo, tempo found of 888 no-tempo and
// human: 808 against 789 without the steady beat; 0.02 804; 0 812, but it
// takes a choir's drifting dev take at half its tempo, a beat short).
constexpr double kSteadyGridGain = 0.01;
// Where the steady beat puts nearly as many of the notes on its grid (this
// share less at most), it is still taken if more of them lie within
// `kOnBeatSpreadCs` spreads of its beats themselves: a followed path that
// drifted half a beat onto the player's offbeats holds his eighths on its
// grid as well, but fewer of his notes on its beats (probe takes without
// --tempo, tempo found of 888 no-tempo and human: 816 without, 821 with
// 0.02 or 0.03, 819 with 0.01; a spread of 1.5 cs the same, 2 cs the same
// but two dev rubato takes' tempo found one off, 0.7 cs one dev take less).
constexpr double kSteadyGridSlack = 0.02;
constexpr double kOnBeatSpreadCs = 1.0;

double Gaussian(double distance, double spread) { return std::exp(-0.5 * (distance / spread) * (distance / spread)); }

// A note weighs by how long it lasts until the next one begins.
std::vector<double> WeightsOf(const std::vector<double>& onsetsCs, const BeatFinderSettings& settings) {
  std::vector<double> weights(onsetsCs.size(), 1.0);
  for (std::size_t i = 0; i + 1 < onsetsCs.size(); ++i) {
    weights[i] = std::clamp(onsetsCs[i + 1] - onsetsCs[i], 1.0, settings.longestWeightCs) / settings.longestWeightCs;
  }
  return weights;
}

// The beat (cs) whose multiples the times between onsets fall on best, near
// the preferred tempo.
double FindPeriodCs(const std::vector<double>& onsetsCs, const std::vector<double>& weights,
                    const BeatFinderSettings& settings) {
  const auto bins = static_cast<std::size_t>(settings.longestLagCs) + 1;
  std::vector<double> lags(bins, 0.0);
  const double reach = kSpreadsKept * settings.onsetSpreadCs;
  for (std::size_t i = 0; i < onsetsCs.size(); ++i) {
    for (std::size_t j = i + 1; j < onsetsCs.size(); ++j) {
      const double lag = onsetsCs[j] - onsetsCs[i];
      if (lag > settings.longestLagCs - reach) break;
      const double pair = weights[i] * weights[j];
      for (auto bin = static_cast<std::size_t>(std::max(0.0, std::ceil(lag - reach)));
           bin <= static_cast<std::size_t>(lag + reach); ++bin) {
        lags[bin] += pair * Gaussian(static_cast<double>(bin) - lag, settings.onsetSpreadCs);
      }
    }
  }
  auto at = [&](double lag) {
    if (lag >= static_cast<double>(bins - 1)) return 0.0;
    const auto bin = static_cast<std::size_t>(lag);
    const double fraction = lag - static_cast<double>(bin);
    return lags[bin] * (1.0 - fraction) + lags[bin + 1] * fraction;
  };
  const double preferredCs = kCsPerMinute / settings.preferredTempo;
  double best = preferredCs;
  double bestScore = 0.0;
  std::vector<std::pair<double, double>> scores;  // (period cs, score before the preference)
  for (double period = kCsPerMinute / settings.highestTempo; period <= kCsPerMinute / settings.lowestTempo;
       period += kPeriodStepCs) {
    double score = 0.0;
    for (int m = 1; m <= kBeatMultiples; ++m) score += at(period * m);
    scores.emplace_back(period, score);
    score *= Gaussian(std::log2(period / preferredCs), settings.preferenceOctaves);
    if (score > bestScore) {
      bestScore = score;
      best = period;
    }
  }
  double sum = 0.0;
  double total = 0.0;
  for (const auto& [period, score] : scores) {
    if (period < best / (1.0 + kPeakReachShare) || period > best * (1.0 + kPeakReachShare)) continue;
    sum += period * score;
    total += score;
  }
  return total > 0.0 ? sum / total : best;
}

// The frames of a path: one a centisecond from `firstCs`, with how strongly
// each holds an onset (the onsets' weights spread over `spreadCs`).
struct PathFrames {
  double firstCs;
  std::vector<double> strength;
};

PathFrames FramesOf(const std::vector<double>& onsetsCs, const std::vector<double>& weights, double periodCs,
                    double spreadCs) {
  PathFrames path{std::floor(onsetsCs.front() - periodCs), {}};
  const auto frames = static_cast<std::size_t>(std::ceil(onsetsCs.back() + periodCs - path.firstCs)) + 1;
  path.strength.assign(frames, 0.0);
  const double reach = kSpreadsKept * spreadCs;
  for (std::size_t i = 0; i < onsetsCs.size(); ++i) {
    const double at = onsetsCs[i] - path.firstCs;
    for (auto frame = static_cast<std::size_t>(std::max(0.0, std::ceil(at - reach)));
         frame <= static_cast<std::size_t>(at + reach) && frame < frames; ++frame) {
      path.strength[frame] += weights[i] * Gaussian(static_cast<double>(frame) - at, spreadCs);
    }
  }
  return path;
}

// The lengths (cs) a beat of a path may take, near the take's beat, and
// what one costs: tightness times the square of its log ratio to that beat.
struct BeatLengths {
  std::size_t shortest;
  std::size_t longest;
};

BeatLengths BeatLengthsNear(double periodCs) {
  return {static_cast<std::size_t>(std::max(1.0, std::round(periodCs * kShortestBeatShare))),
          static_cast<std::size_t>(std::round(periodCs * kLongestBeatShare))};
}

double LengthCost(std::size_t lengthCs, double periodCs, double tightness) {
  const double ratio = std::log(static_cast<double>(lengthCs) / periodCs);
  return tightness * ratio * ratio;
}

// The beats (audio cs) that fall on the most onsets while each stays near
// `periodCs` from the one before: the best path held near the take's beat,
// for one steady beat through the take.
std::vector<double> FindHeldBeats(const std::vector<double>& onsetsCs, const std::vector<double>& weights,
                                  double periodCs, const BeatFinderSettings& settings) {
  const PathFrames path = FramesOf(onsetsCs, weights, periodCs, settings.onsetSpreadCs);
  const std::size_t frames = path.strength.size();
  const auto [shortest, longest] = BeatLengthsNear(periodCs);
  std::vector<double> cost(longest + 1, 0.0);
  for (std::size_t d = shortest; d <= longest; ++d) cost[d] = LengthCost(d, periodCs, settings.heldTightness);
  std::vector<double> score(frames, 0.0);
  std::vector<std::int64_t> previous(frames, -1);
  for (std::size_t t = 0; t < frames; ++t) {
    double best = 0.0;
    for (std::size_t d = shortest; d <= longest && d <= t; ++d) {
      const double candidate = score[t - d] - cost[d];
      if (previous[t] < 0 || candidate > best) {
        best = candidate;
        previous[t] = static_cast<std::int64_t>(t - d);
      }
    }
    // A first beat needs no beat before it.
    if (previous[t] >= 0 && best < 0.0) {
      best = 0.0;
      previous[t] = -1;
    }
    score[t] = best + path.strength[t];
  }
  // The path ends within the last beat.
  std::size_t end = frames - 1;
  for (std::size_t t = frames > longest ? frames - longest : 0; t < frames; ++t) {
    if (score[t] > score[end]) end = t;
  }
  std::vector<double> beats;
  for (std::int64_t t = static_cast<std::int64_t>(end); t >= 0; t = previous[static_cast<std::size_t>(t)]) {
    beats.push_back(static_cast<double>(t) + path.firstCs);
  }
  std::reverse(beats.begin(), beats.end());
  return beats;
}

// How a path that follows the player is held: a beat's length against the
// take's beat and against the beat before it, and how far a beat may lie
// from the onset it falls on (cs).
struct FollowingCosts {
  double paceTightness;
  double changeTightness;
  double spreadCs;
};

// The lengths a followed beat may take (by index d: d + shortest cs) and
// what each costs against the take's beat and against the length e before
// it; the lengths it may follow are [lowest[d], highest[d]].
struct FollowedLengths {
  std::size_t shortest = 0;
  std::size_t count = 0;
  std::vector<double> paceCost;
  std::vector<double> changeCost;  // [d * count + e]
  std::vector<std::size_t> lowest;
  std::vector<std::size_t> highest;
};

FollowedLengths FollowedLengthsFor(double periodCs, const FollowingCosts& costs) {
  FollowedLengths table;
  const auto [shortest, longest] = BeatLengthsNear(periodCs);
  table.shortest = shortest;
  table.count = longest - shortest + 1;
  const std::size_t lengths = table.count;
  table.paceCost.resize(lengths);
  table.changeCost.assign(lengths * lengths, 0.0);
  table.lowest.assign(lengths, 0);
  table.highest.assign(lengths, 0);
  for (std::size_t d = 0; d < lengths; ++d) {
    table.paceCost[d] = LengthCost(d + shortest, periodCs, costs.paceTightness);
    table.lowest[d] = lengths;
    for (std::size_t e = 0; e < lengths; ++e) {
      const double change = std::log(static_cast<double>(d + shortest) / static_cast<double>(e + shortest));
      if (std::abs(change) > std::log1p(kLargestChangeShare)) continue;
      table.changeCost[d * lengths + e] = costs.changeTightness * change * change;
      table.lowest[d] = std::min(table.lowest[d], e);
      table.highest[d] = e;
    }
  }
  return table;
}

// The beats of the path that ends at frame `t` with length index `d`, read
// back through `from` (the length index of each beat's beat before, or
// kFirstBeat where the path began).
std::vector<double> BeatsBackFrom(const std::vector<std::uint8_t>& from, const FollowedLengths& table, std::size_t t,
                                  std::size_t d, double firstCs) {
  std::vector<double> beats;
  beats.push_back(static_cast<double>(t) + firstCs);
  for (;;) {
    const std::uint8_t before = from[t * table.count + d];
    t -= d + table.shortest;
    beats.push_back(static_cast<double>(t) + firstCs);
    if (before == kFirstBeat) break;
    d = before;
  }
  std::reverse(beats.begin(), beats.end());
  return beats;
}

// A path found again near the player's own beat measures each beat's
// length against the mean of a first path's beats within this many beats
// of it: a rubato's phase, not one beat's swing. Measured without --tempo
// on made-up rubatos of +-10 or 15 % over two or four bars at 60 to 144 a
// minute: 35 of 96 takes counted all their beats against the take's beat,
// 45 here, none fewer; dev free-rubato F on the MuseScore font .936 to
// .939 (3 beats .938, 5 .935, 6 .937), on FluidR3 .939 at each; probe
// free-rubato .882 to .883.
constexpr std::size_t kLocalPaceBeats = 4;

// The log of the player's own beat (cs) at each frame of a path: the mean
// length of the guide's beats within kLocalPaceBeats of the one the frame
// falls in.
std::vector<double> LocalBeatLogsAt(const std::vector<double>& guideBeats, const PathFrames& path) {
  std::vector<double> logs(path.strength.size());
  const std::size_t last = guideBeats.size() - 1;
  std::size_t k = 0;
  for (std::size_t t = 0; t < logs.size(); ++t) {
    const double at = static_cast<double>(t) + path.firstCs;
    while (k < last && guideBeats[k + 1] <= at) ++k;
    const std::size_t from = k >= kLocalPaceBeats ? k - kLocalPaceBeats : 0;
    const std::size_t to = std::min(last, k + kLocalPaceBeats + 1);
    logs[t] = std::log((guideBeats[to] - guideBeats[from]) / static_cast<double>(to - from));
  }
  return logs;
}

// The beats (audio cs) that fall on the most onsets while each beat's
// length stays near the one before it (a player's tempo changes smoothly,
// by kLargestChangeShare at most) and near `periodCs`, or with
// `guideBeats` near the player's own beat around it: the best path that
// follows the player. Its state is a beat and that beat's length, so a
// rubato that lengthens the beats for a while costs only while it changes.
std::vector<double> FindFollowingBeats(const std::vector<double>& onsetsCs, const std::vector<double>& weights,
                                       double periodCs, const FollowingCosts& costs,
                                       const std::vector<double>& guideBeats = {}) {
  const PathFrames path = FramesOf(onsetsCs, weights, periodCs, costs.spreadCs);
  const std::size_t frames = path.strength.size();
  const FollowedLengths table = FollowedLengthsFor(periodCs, costs);
  const std::size_t lengths = table.count;
  const std::size_t longest = table.shortest + lengths - 1;
  const std::vector<double> localLogs = guideBeats.size() >= 2 ? LocalBeatLogsAt(guideBeats, path)
                                                               : std::vector<double>{};
  // score[t][d]: the best path whose last beat lies at frame t, d + shortest
  // after the one before it, kept for the last `longest` frames; alone[t]: a
  // path of one beat at t. from[t][d]: the length index of the beat before,
  // or kFirstBeat where the path began there.
  const std::size_t rows = longest + 1;
  std::vector<double> score(rows * lengths, 0.0);
  std::vector<double> alone(rows, 0.0);
  std::vector<std::uint8_t> from(frames * lengths, kFirstBeat);
  double bestEnd = 0.0;
  std::size_t endFrame = 0;
  std::size_t endLength = lengths;  // none yet
  for (std::size_t t = 0; t < frames; ++t) {
    double* row = &score[(t % rows) * lengths];
    alone[t % rows] = path.strength[t];
    for (std::size_t d = 0; d < lengths; ++d) {
      const std::size_t length = d + table.shortest;
      if (length > t) {
        row[d] = -std::numeric_limits<double>::infinity();
        continue;
      }
      const std::size_t before = t - length;
      const double* previous = &score[(before % rows) * lengths];
      double best = alone[before % rows];
      std::uint8_t chosen = kFirstBeat;
      for (std::size_t e = table.lowest[d]; e <= table.highest[d] && e < lengths; ++e) {
        const double candidate = previous[e] - table.changeCost[d * lengths + e];
        if (candidate > best) {
          best = candidate;
          chosen = static_cast<std::uint8_t>(e);
        }
      }
      double pace = table.paceCost[d];
      if (!localLogs.empty()) {
        const double ratio = std::log(static_cast<double>(length)) - localLogs[t];
        pace = costs.paceTightness * ratio * ratio;
      }
      row[d] = best - pace + path.strength[t];
      from[t * lengths + d] = chosen;
      // The path ends within the last beat.
      if (t + longest >= frames && (endLength == lengths || row[d] > bestEnd)) {
        bestEnd = row[d];
        endFrame = t;
        endLength = d;
      }
    }
  }
  if (endLength == lengths) return {};
  return BeatsBackFrom(from, table, endFrame, endLength, path.firstCs);
}

// The onsets' weight on a set of beats: those within an onset's spread of one.
double WeightOn(const std::vector<double>& beats, const std::vector<double>& onsetsCs,
                const std::vector<double>& weights, double spreadCs) {
  double total = 0.0;
  for (std::size_t i = 0; i < onsetsCs.size(); ++i) {
    const auto after = std::lower_bound(beats.begin(), beats.end(), onsetsCs[i]);
    double nearest = 1e300;
    if (after != beats.end()) nearest = *after - onsetsCs[i];
    if (after != beats.begin()) nearest = std::min(nearest, onsetsCs[i] - *(after - 1));
    if (nearest <= kSpreadsKept * spreadCs) total += weights[i];
  }
  return total;
}

// Where the beats found span two of the player's and the first note lies
// half way between two of them, the beats move there: the first note on a
// beat of the file.
void PutFirstNoteOnABeat(std::vector<double>& beats, const std::vector<double>& onsetsCs,
                         const std::vector<double>& weights, double spreadCs) {
  std::vector<double> halves;
  halves.push_back(beats[0] - (beats[1] - beats[0]) / 2.0);
  for (std::size_t k = 0; k + 1 < beats.size(); ++k) halves.push_back((beats[k] + beats[k + 1]) / 2.0);
  const double onBeats = WeightOn(beats, onsetsCs, weights, spreadCs);
  const double onHalves = WeightOn(halves, onsetsCs, weights, spreadCs);
  const std::vector<double> first = {onsetsCs.front()};
  const std::vector<double> one = {1.0};
  if (onHalves >= kEqualHalvesShare * onBeats && WeightOn(halves, first, one, spreadCs) > 0.0 &&
      WeightOn(beats, first, one, spreadCs) == 0.0) {
    beats = std::move(halves);
  }
}

// One steady beat through the beats found: the least-squares line, or the
// given period's with the phase they share.
std::vector<double> SteadyBeats(const std::vector<double>& beats, std::optional<double> periodCs) {
  const auto count = static_cast<double>(beats.size());
  double meanIndex = (count - 1.0) / 2.0;
  double meanTime = 0.0;
  for (double beat : beats) meanTime += beat / count;
  double period = periodCs.value_or(0.0);
  if (!periodCs) {
    double covariance = 0.0;
    double variance = 0.0;
    for (std::size_t k = 0; k < beats.size(); ++k) {
      const double index = static_cast<double>(k) - meanIndex;
      covariance += index * (beats[k] - meanTime);
      variance += index * index;
    }
    period = covariance / variance;
  }
  std::vector<double> steady(beats.size());
  for (std::size_t k = 0; k < beats.size(); ++k) {
    steady[k] = meanTime + (static_cast<double>(k) - meanIndex) * period;
  }
  return steady;
}

// A steady beat moved to where the notes near its halves lie: the middle
// (by weight) of their distances, which a few notes off the grid (a
// triplet) do not pull as they would pull a mean.
void CentreOnTheNotes(std::vector<double>& beats, const std::vector<double>& onsetsCs,
                      const std::vector<double>& weights) {
  const double halfCs = (beats[1] - beats[0]) / 2.0;
  std::vector<std::pair<double, double>> distances;  // (cs, weight)
  double total = 0.0;
  for (std::size_t i = 0; i < onsetsCs.size(); ++i) {
    const double halves = (onsetsCs[i] - beats[0]) / halfCs;
    const double distance = (halves - std::round(halves)) * halfCs;
    if (std::abs(distance) > halfCs / kGridPerBeat) continue;
    distances.emplace_back(distance, weights[i]);
    total += weights[i];
  }
  if (distances.empty()) return;
  std::sort(distances.begin(), distances.end());
  double reached = 0.0;
  for (const auto& [distance, weight] : distances) {
    reached += weight;
    if (reached >= total / 2.0) {
      for (double& beat : beats) beat += distance;
      return;
    }
  }
}

// A beat this near the first sample is put on it: the notes' onsets are
// dated only to a centisecond or two, and a take whose recording began on a
// beat (a count-in, a metronome) keeps the grid from its first sample
// (measured: the first beat of the dev melodies rendered one beat after
// their first sample was found 0.5 cs early).
constexpr double kFirstSampleSnapCs = 2.0;

void SnapToFirstSample(std::vector<double>& beats) {
  double nearest = beats.front();
  for (double beat : beats) {
    if (std::abs(beat) < std::abs(nearest)) nearest = beat;
  }
  if (std::abs(nearest) > kFirstSampleSnapCs) return;
  for (double& beat : beats) beat -= nearest;
}

std::size_t NearestBeat(const std::vector<double>& beats, double time) {
  std::size_t best = 0;
  for (std::size_t k = 1; k < beats.size(); ++k) {
    if (std::abs(beats[k] - time) < std::abs(beats[best] - time)) best = k;
  }
  return best;
}

// The beats from the one nearest the first onset to the one nearest the last.
std::ptrdiff_t BeatsBetweenNotes(const std::vector<double>& beats, const std::vector<double>& onsetsCs) {
  return static_cast<std::ptrdiff_t>(NearestBeat(beats, onsetsCs.back())) -
         static_cast<std::ptrdiff_t>(NearestBeat(beats, onsetsCs.front()));
}

// The mean beat between the notes: from the beat nearest the first onset
// to the one nearest the last; the beats beyond them only keep the pace.
double MeanBeatCs(const std::vector<double>& beats, const std::vector<double>& onsetsCs) {
  const std::size_t first = NearestBeat(beats, onsetsCs.front());
  const std::size_t last = NearestBeat(beats, onsetsCs.back());
  if (last <= first) return (beats.back() - beats.front()) / static_cast<double>(beats.size() - 1);
  return (beats[last] - beats[first]) / static_cast<double>(last - first);
}

// Beats added before the first at its pace until one lies at or before the
// first sample.
void ReachFirstSample(std::vector<double>& beats) {
  const double pace = beats[1] - beats[0];
  std::size_t before = 0;
  if (beats.front() > 0.0) before = static_cast<std::size_t>(std::ceil(beats.front() / pace));
  std::vector<double> reached;
  for (std::size_t k = before; k > 0; --k) reached.push_back(beats.front() - pace * static_cast<double>(k));
  reached.insert(reached.end(), beats.begin(), beats.end());
  // A first beat further back than one beat is dropped.
  while (reached.size() > 2 && reached[1] <= 0.0) reached.erase(reached.begin());
  beats = std::move(reached);
}

double ConfidenceOf(const std::vector<double>& onsetsCs, const FoundBeat& found, const BeatFinderSettings& settings) {
  const double beatCs = kCsPerMinute / found.tempo;
  const BeatClock clock(found.beatsAudioCs, beatCs);
  int onGrid = 0;
  for (double onset : onsetsCs) {
    const double position = clock.HostOf(onset) / beatCs * kGridPerBeat;
    const double nearest = std::round(position) / kGridPerBeat * beatCs;
    if (std::abs(clock.AudioOf(nearest) - onset) <= settings.onGridCs) ++onGrid;
  }
  return onsetsCs.empty() ? 0.0 : static_cast<double>(onGrid) / static_cast<double>(onsetsCs.size());
}

// Per onset, whether it lies on the grid of a path's beats: within
// `toleranceCs`, or `stepShare` of a grid step where that is more, of one
// of `steps` equal parts of the beat it falls in.
std::vector<bool> OnTheGrid(const std::vector<double>& beats, const std::vector<double>& onsetsCs, double stepShare,
                            double toleranceCs, int steps = kGridPerBeat) {
  std::vector<bool> on(onsetsCs.size(), false);
  for (std::size_t i = 0; i < onsetsCs.size(); ++i) {
    const auto after = std::upper_bound(beats.begin(), beats.end(), onsetsCs[i]);
    if (after == beats.begin() || after == beats.end()) continue;
    const double start = *(after - 1);
    const double quarterCs = (*after - start) / steps;
    const double quarters = (onsetsCs[i] - start) / quarterCs;
    on[i] = std::abs(quarters - std::round(quarters)) * quarterCs <= std::max(toleranceCs, stepShare * quarterCs);
  }
  return on;
}

// The share (by weight) of the onsets within `onGridCs` of a quarter of the
// beat they fall in: how well a path's grid fits the notes.
double ShareOnGrid(const std::vector<double>& beats, const std::vector<double>& onsetsCs,
                   const std::vector<double>& weights, double onGridCs) {
  const std::vector<bool> on = OnTheGrid(beats, onsetsCs, 0.0, onGridCs);
  double onWeight = 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < onsetsCs.size(); ++i) {
    total += weights[i];
    if (on[i]) onWeight += weights[i];
  }
  return total > 0.0 ? onWeight / total : 0.0;
}

// A steady beat is looked for within this share of a followed path's mean
// beat, in steps of this (cs): a path that slipped by a beat or two in a
// fast take is that far off, and a step of 0.02 cs moves the hundredth beat
// by 2 cs, within an onset's spread (probe takes without --tempo, tempo
// found of 888 no-tempo and human, 808 as here: reach 0.03 806, 0.06 808;
// a step of 0.05 806).
constexpr double kSteadyReachShare = 0.04;
constexpr double kSteadyStepCs = 0.02;
// The grid the steady beat is fitted to is halved until its step is at
// least this (cs): a quarter of a beat of 200 a minute lasts 7.5 cs, and an
// onset dated a few centiseconds off (a flute's, a choir's) lies as near
// the next step as its own (probe takes without --tempo, tempo found over
// the notes of 576 no-tempo and human: 536 with quarters at any tempo, 538
// at 8 cs, 539 at 10 and 12 cs; dev takes and probe free-rubato the same).
constexpr double kFinestSteadyStepCs = 10.0;

// The steady beat near a path's whose grid the onsets (by weight)
// cluster on most tightly, its beats laid where most of the path's lie,
// over the path's span.
std::vector<double> SteadyBeatNear(const std::vector<double>& path, const std::vector<double>& onsetsCs,
                                   const std::vector<double>& weights) {
  const double mean = (path.back() - path.front()) / static_cast<double>(path.size() - 1);
  double bestPeriod = mean;
  double bestStrength = -1.0;
  double bestAngle = 0.0;
  int steps = kGridPerBeat;
  while (steps > 1 && mean / steps < kFinestSteadyStepCs) steps /= 2;
  for (double period = mean * (1.0 - kSteadyReachShare); period <= mean * (1.0 + kSteadyReachShare);
       period += kSteadyStepCs) {
    const double stepCs = period / steps;
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = 0; i < onsetsCs.size(); ++i) {
      const double angle = 2.0 * std::numbers::pi * onsetsCs[i] / stepCs;
      re += weights[i] * std::cos(angle);
      im += weights[i] * std::sin(angle);
    }
    if (re * re + im * im > bestStrength) {
      bestStrength = re * re + im * im;
      bestPeriod = period;
      bestAngle = std::atan2(im, re);
    }
  }
  double re = 0.0;
  double im = 0.0;
  for (double beat : path) {
    re += std::cos(2.0 * std::numbers::pi * beat / bestPeriod);
    im += std::sin(2.0 * std::numbers::pi * beat / bestPeriod);
  }
  const double stepCs = bestPeriod / steps;
  const double pathPhaseCs = std::atan2(im, re) / (2.0 * std::numbers::pi) * bestPeriod;
  const double gridPhaseCs = bestAngle / (2.0 * std::numbers::pi) * stepCs;
  const double beatPhaseCs = gridPhaseCs + std::round((pathPhaseCs - gridPhaseCs) / stepCs) * stepCs;
  const double first = beatPhaseCs + std::round((path.front() - beatPhaseCs) / bestPeriod) * bestPeriod;
  std::vector<double> steady;
  for (double beat = first; beat <= path.back() + bestPeriod / 2.0; beat += bestPeriod) steady.push_back(beat);
  if (steady.size() < 2) steady.push_back(first + bestPeriod);
  return steady;
}

// The times between onsets fit a beat and a beat of three of its halves
// alike (a jig's dotted beat, a reel's three eighths), or two thirds of it:
// where the notes fall within the beat tells them apart. A melody's notes
// begin on its beats, their halves and quarters; a beat of three of the
// player's halves puts two of every three of them off that grid.
constexpr double kThreeWayShares[] = {2.0 / 3.0, 4.0 / 3.0, 3.0 / 4.0, 3.0 / 2.0};
// How near a whole number of a beat's grid steps another beat must be to be
// laid on it (the shares above give 6, 3, 16/3 and 8/3).
constexpr double kWholeStepsReach = 1e-9;

// Of the beat found and its thirds, the one whose path's grid holds
// clearly more of the notes that the other's does not.
double ChooseMetreCs(double periodCs, const std::vector<double>& onsetsCs, const std::vector<double>& weights,
                     const BeatFinderSettings& settings) {
  const double shortestCs = kCsPerMinute / settings.highestTempo;
  const double longestCs = kCsPerMinute / settings.lowestTempo;
  auto onGrid = [&](const std::vector<double>& beats, int steps) {
    return OnTheGrid(beats, onsetsCs, settings.metreStepShare, settings.metreFloorCs, steps);
  };
  double total = 0.0;
  for (double weight : weights) total += weight;
  const std::vector<double> foundBeats = FindHeldBeats(onsetsCs, weights, periodCs, settings);
  const std::vector<bool> found = onGrid(foundBeats, kGridPerBeat);
  // The share of the notes (by weight) on the other grid and off the first,
  // less those on the first and off the other.
  auto gainOn = [&](const std::vector<bool>& other) {
    double gain = 0.0;
    for (std::size_t i = 0; i < onsetsCs.size(); ++i) {
      if (other[i] && !found[i]) gain += weights[i] / total;
      if (found[i] && !other[i]) gain -= weights[i] / total;
    }
    return gain;
  };
  double chosen = periodCs;
  double bestGain = settings.metreGain;
  for (const double share : kThreeWayShares) {
    const double candidate = periodCs * share;
    if (candidate < shortestCs || candidate > longestCs) continue;
    double gain = gainOn(onGrid(FindHeldBeats(onsetsCs, weights, candidate, settings), kGridPerBeat));
    // A beat whose grid divides the beat found into whole steps (two thirds
    // of it into sixths, four thirds into thirds) is also laid on the path
    // found: that path is held by the long notes on the beats both share,
    // while a path of its own, held only by the notes on its own beats
    // (every other one between a 6/8's long notes), strays from the notes it
    // should hold.
    const double steps = kGridPerBeat / share;
    if (std::abs(steps - std::round(steps)) < kWholeStepsReach) {
      gain = std::max(gain, gainOn(onGrid(foundBeats, static_cast<int>(std::lround(steps)))));
    }
    if (gain > bestGain) {
      bestGain = gain;
      chosen = candidate;
    }
  }
  // The octave at or just under the beat found: a beat of two of the
  // player's halves, never one that crosses his groups of three.
  while (chosen > periodCs && chosen / 2.0 >= shortestCs) chosen /= 2.0;
  return chosen;
}

}  // namespace

FoundBeat FindBeat(const std::vector<double>& onsetsCs, std::optional<int> givenTempo, bool follow, int defaultTempo,
                   const BeatFinderSettings& settings) {
  FoundBeat found;
  found.tempo = givenTempo.value_or(defaultTempo);
  if (onsetsCs.size() < 2) {
    // Nothing to follow: the first note, if any, on a beat.
    const double beatCs = kCsPerMinute / found.tempo;
    const double first = onsetsCs.empty() ? 0.0 : onsetsCs.front();
    found.beatsAudioCs = {first, first + beatCs};
    ReachFirstSample(found.beatsAudioCs);
    found.confidence = onsetsCs.empty() ? 0.0 : 1.0;
    return found;
  }
  const std::vector<double> weights = WeightsOf(onsetsCs, settings);
  const std::optional<double> givenPeriod = givenTempo ? std::optional<double>(kCsPerMinute / *givenTempo)
                                                       : std::nullopt;
  const double periodCs = givenPeriod
                              ? *givenPeriod
                              : ChooseMetreCs(FindPeriodCs(onsetsCs, weights, settings), onsetsCs, weights, settings);
  // The beats before the one nearest the first note follow no note.
  auto trimmed = [&](std::vector<double> beats) {
    const double reach = kSpreadsKept * settings.onsetSpreadCs;
    while (beats.size() > 2 && beats[1] < onsetsCs.front() - reach) beats.erase(beats.begin());
    if (beats.size() < 2) beats = {onsetsCs.front(), onsetsCs.front() + periodCs};
    PutFirstNoteOnABeat(beats, onsetsCs, weights, settings.onsetSpreadCs);
    return beats;
  };
  std::vector<double> beats;
  if (follow && periodCs <= kLongestFollowedBeatCs) {
    // A path held near the take's beat adds a beat where the player slows
    // beyond its reach (a final ritardando) and loses one where he hurries
    // for long (a rubato) by drifting onto his offbeats; a path free to
    // follow him adds beats where it chases onsets dated late (a choir's).
    // So the free path is taken where it counts fewer beats, and where it
    // counts more only if it puts clearly more of the notes on its grid.
    beats = trimmed(FindFollowingBeats(onsetsCs, weights, periodCs,
                                       {settings.heldTightness, 0.0, settings.onsetSpreadCs}));
    const FollowingCosts freeCosts{settings.followPaceTightness, settings.followChangeTightness,
                                   settings.followSpreadCs};
    std::vector<double> free = trimmed(FindFollowingBeats(onsetsCs, weights, periodCs, freeCosts));
    // Its pace is then held near the player's own beat around each beat,
    // not the take's, which pulls it off his beats through a rubato's every
    // slow and fast phase; the path found so is taken where it puts as many
    // of the notes on its grid (two dev takes lost a note on theirs without).
    {
      std::vector<double> again = trimmed(FindFollowingBeats(onsetsCs, weights, periodCs, freeCosts, free));
      if (ShareOnGrid(again, onsetsCs, weights, settings.onGridCs) >=
          ShareOnGrid(free, onsetsCs, weights, settings.onGridCs)) {
        free = std::move(again);
      }
    }
    const std::ptrdiff_t held = BeatsBetweenNotes(beats, onsetsCs);
    const std::ptrdiff_t counted = BeatsBetweenNotes(free, onsetsCs);
    if (counted < held ||
        (counted > held && ShareOnGrid(free, onsetsCs, weights, settings.onGridCs) >=
                               ShareOnGrid(beats, onsetsCs, weights, settings.onGridCs) + settings.freePathGridGain)) {
      beats = std::move(free);
    }
    // A path that follows the player slips a beat where notes are missing
    // or off its grid (a fast reel's at half its tempo); a steady beat
    // that puts more of the notes on its grid is the player's, and so is
    // one that puts as many on its grid and more on its beats.
    if (!givenTempo) {
      std::vector<double> steady = SteadyBeatNear(beats, onsetsCs, weights);
      const double onSteadyGrid = ShareOnGrid(steady, onsetsCs, weights, settings.onGridCs);
      const double onPathGrid = ShareOnGrid(beats, onsetsCs, weights, settings.onGridCs);
      if (onSteadyGrid >= onPathGrid + kSteadyGridGain ||
          (onSteadyGrid >= onPathGrid - kSteadyGridSlack && WeightOn(steady, onsetsCs, weights, kOnBeatSpreadCs) >
                                                                WeightOn(beats, onsetsCs, weights, kOnBeatSpreadCs))) {
        beats = std::move(steady);
      }
    }
  } else {
    beats = trimmed(FindHeldBeats(onsetsCs, weights, periodCs, settings));
  }
  if (!follow) {
    beats = SteadyBeats(beats, givenPeriod);
    CentreOnTheNotes(beats, onsetsCs, weights);
  }
  if (!givenTempo) {
    found.tempo = static_cast<int>(std::lround(kCsPerMinute / MeanBeatCs(beats, onsetsCs)));
  }
  ReachFirstSample(beats);
  if (!follow) SnapToFirstSample(beats);
  found.beatsAudioCs = std::move(beats);
  found.confidence = ConfidenceOf(onsetsCs, found, settings);
  return found;
}
