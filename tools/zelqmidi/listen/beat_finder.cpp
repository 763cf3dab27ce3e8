#include "tools/zelqmidi/listen/beat_finder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "tools/zelqmidi/listen/beat_clock.h"

namespace {

constexpr double kCsPerMinute = 6000.0;
// Multiples of a beat whose onset pairs vouch for it: a bar of four.
constexpr int kBeatMultiples = 4;
constexpr double kPeriodStepCs = 0.25;  // the beats tried, apart
// A beat that follows the player lies within these shares of the one before.
constexpr double kShortestBeatShare = 0.67;
constexpr double kLongestBeatShare = 1.5;
constexpr int kGridPerBeat = 4;       // the confidence's grid: quarters of a beat
constexpr double kSpreadsKept = 3.0;  // an onset's place is counted this many spreads from it
// Half way between the beats found lie nearly as many notes as on them: a
// beat of two of the player's, whose halves are his beats as much as the
// beats are. Measured on the dev melodies' takes: the halves of the player's
// own beats weigh 0.02 to 0.52 of them (his offbeats are shorter notes), the
// halves of a beat of two of his 0.50 to 0.72.
constexpr double kEqualHalvesShare = 0.55;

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
  for (double period = kCsPerMinute / settings.highestTempo; period <= kCsPerMinute / settings.lowestTempo;
       period += kPeriodStepCs) {
    double score = 0.0;
    for (int m = 1; m <= kBeatMultiples; ++m) score += at(period * m);
    score *= Gaussian(std::log2(period / preferredCs), settings.preferenceOctaves);
    if (score > bestScore) {
      bestScore = score;
      best = period;
    }
  }
  return best;
}

// The beats (audio cs) that fall on the most onsets while each stays near
// `periodCs` from the one before: the best path through the take.
std::vector<double> FollowBeats(const std::vector<double>& onsetsCs, const std::vector<double>& weights,
                                double periodCs, const BeatFinderSettings& settings) {
  const double first = std::floor(onsetsCs.front() - periodCs);
  const auto frames = static_cast<std::size_t>(std::ceil(onsetsCs.back() + periodCs - first)) + 1;
  std::vector<double> strength(frames, 0.0);
  const double reach = kSpreadsKept * settings.onsetSpreadCs;
  for (std::size_t i = 0; i < onsetsCs.size(); ++i) {
    const double at = onsetsCs[i] - first;
    for (auto frame = static_cast<std::size_t>(std::max(0.0, std::ceil(at - reach)));
         frame <= static_cast<std::size_t>(at + reach) && frame < frames; ++frame) {
      strength[frame] += weights[i] * Gaussian(static_cast<double>(frame) - at, settings.onsetSpreadCs);
    }
  }
  const auto shortest = static_cast<std::size_t>(std::max(1.0, std::round(periodCs * kShortestBeatShare)));
  const auto longest = static_cast<std::size_t>(std::round(periodCs * kLongestBeatShare));
  std::vector<double> cost(longest + 1, 0.0);
  for (std::size_t d = shortest; d <= longest; ++d) {
    const double ratio = std::log(static_cast<double>(d) / periodCs);
    cost[d] = settings.tightness * ratio * ratio;
  }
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
    score[t] = best + strength[t];
  }
  // The path ends within the last beat.
  std::size_t end = frames - 1;
  for (std::size_t t = frames > longest ? frames - longest : 0; t < frames; ++t) {
    if (score[t] > score[end]) end = t;
  }
  std::vector<double> beats;
  for (std::int64_t t = static_cast<std::int64_t>(end); t >= 0; t = previous[static_cast<std::size_t>(t)]) {
    beats.push_back(static_cast<double>(t) + first);
  }
  std::reverse(beats.begin(), beats.end());
  return beats;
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

// The mean beat between the notes: from the beat nearest the first onset
// to the one nearest the last; the beats beyond them only keep the pace.
double MeanBeatCs(const std::vector<double>& beats, const std::vector<double>& onsetsCs) {
  auto nearest = [&beats](double time) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < beats.size(); ++k) {
      if (std::abs(beats[k] - time) < std::abs(beats[best] - time)) best = k;
    }
    return best;
  };
  const std::size_t first = nearest(onsetsCs.front());
  const std::size_t last = nearest(onsetsCs.back());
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
  const double periodCs = givenPeriod ? *givenPeriod : FindPeriodCs(onsetsCs, weights, settings);
  std::vector<double> beats = FollowBeats(onsetsCs, weights, periodCs, settings);
  // The beats before the one nearest the first note follow no note.
  const double reach = kSpreadsKept * settings.onsetSpreadCs;
  while (beats.size() > 2 && beats[1] < onsetsCs.front() - reach) beats.erase(beats.begin());
  if (beats.size() < 2) beats = {onsetsCs.front(), onsetsCs.front() + periodCs};
  PutFirstNoteOnABeat(beats, onsetsCs, weights, settings.onsetSpreadCs);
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
