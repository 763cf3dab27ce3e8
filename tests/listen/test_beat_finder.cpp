// The beat found from where a take's notes begin, and the clock it gives:
// takes made up of onsets at beats, halves and quarters of a known player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/zelqmidi/listen/beat_clock.h"
#include "tools/zelqmidi/listen/beat_finder.h"

namespace {

// A tune's onsets in beats: quarters, eighths, a dotted rhythm, a long note.
const std::vector<double> kTuneBeats = {0, 1, 2, 2.5, 3, 4, 5, 5.5, 6, 8, 9, 9.75, 10, 11, 12, 14, 15, 15.5, 16};

struct Player {
  double tempo;         // at the start
  double leadInCs;      // silence before the first note
  double speedUpShare;  // how much faster by the last beat, evenly
};

// The audio time (cs) of beat `beat` of the player.
double PlayedCs(const Player& player, double beat, double lastBeat) {
  // The beat's length shrinks evenly: integrate 1 / (1 + share * b / last).
  const double beatCs = 6000.0 / player.tempo;
  if (player.speedUpShare == 0.0) return player.leadInCs + beat * beatCs;
  const double rate = player.speedUpShare / lastBeat;
  return player.leadInCs + beatCs * std::log1p(rate * beat) / rate;
}

std::vector<double> Onsets(const Player& player, int repeats) {
  std::vector<double> onsets;
  const double last = (kTuneBeats.back() + 1.0) * repeats;
  for (int r = 0; r < repeats; ++r) {
    for (double beat : kTuneBeats) onsets.push_back(PlayedCs(player, beat + r * (kTuneBeats.back() + 1.0), last));
  }
  return onsets;
}

// The file's beat on which each onset is written, less the first one's: the
// played beats scaled by the octave of the tempo found.
void ExpectOnTheirBeats(const Player& player, const std::vector<double>& onsets, const FoundBeat& found,
                        const char* label) {
  const BeatClock clock(found.beatsAudioCs, 6000.0 / found.tempo);
  const double octave = std::exp2(std::round(std::log2(found.tempo / player.tempo)));
  const double first = clock.HostOf(onsets.front()) / (6000.0 / found.tempo);
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    const int r = static_cast<int>(i / kTuneBeats.size());
    const double played = kTuneBeats[i % kTuneBeats.size()] + r * (kTuneBeats.back() + 1.0);
    const double written = clock.HostOf(onsets[i]) / (6000.0 / found.tempo) - first;
    // Within a sixteenth of a beat's grid step (in beats of the file).
    EXPECT_NEAR(written, played * octave, 0.0625) << label << ": onset " << i;
  }
  EXPECT_LE(clock.originCs(), 0.0) << label;
  EXPECT_GT(clock.originCs(), -6000.0 / found.tempo) << label;
  // The first note on a beat of the file.
  EXPECT_NEAR(first, std::round(first), 0.02) << label << " at tempo " << found.tempo;
}

TEST(BeatFinderTest, FindsThePlayersTempoAndFirstBeatWithoutATempoGiven) {
  struct Case {
    const char* label;
    Player player;
    bool follow;
  } cases[] = {
      {"steady 97.3 after 0.354 s", {97.3, 35.4, 0.0}, false},
      {"steady 80 after 0.1 s", {80.0, 10.0, 0.0}, true},
      {"steady 150 after 0.9 s", {150.0, 90.0, 0.0}, true},
      {"speeding up by 5 %, followed", {100.0, 50.0, 0.05}, true},
  };
  constexpr int kRepeats = 4;
  for (const Case& c : cases) {
    const std::vector<double> onsets = Onsets(c.player, kRepeats);
    const FoundBeat found = FindBeat(onsets, std::nullopt, c.follow, 100);
    // The player's tempo or its half or double, within one quarter note a minute.
    const double octave = std::exp2(std::round(std::log2(found.tempo / c.player.tempo)));
    const double mean = c.player.speedUpShare == 0.0 ? c.player.tempo
                                                     : c.player.tempo * (1.0 + c.player.speedUpShare / 2);
    EXPECT_NEAR(found.tempo, mean * octave, 1.0) << c.label;
    EXPECT_GT(found.confidence, 0.9) << c.label;
    ExpectOnTheirBeats(c.player, onsets, found, c.label);
  }
}

// A player's rubato: his pace swings by `swing` (+-10 %) over `swingBeats`
// (two bars of four) and slows by a quarter over the last four beats. The
// audio time (cs) of each of his beats, the first after `leadInCs`.
std::vector<double> RubatoBeatsCs(double tempo, double leadInCs, int beats, double swing = 0.1,
                                  double swingBeats = 8.0) {
  constexpr int kStepsPerBeat = 96;
  constexpr double kSlowing = 0.25;
  constexpr double kSlowingBeats = 4.0;
  std::vector<double> times = {leadInCs};
  double now = leadInCs;
  for (int beat = 0; beat < beats; ++beat) {
    for (int step = 0; step < kStepsPerBeat; ++step) {
      const double at = beat + (step + 0.5) / kStepsPerBeat;
      double speed = 1.0 + swing * std::sin(2.0 * std::acos(-1.0) * at / swingBeats);
      speed *= 1.0 - kSlowing * std::clamp((at - (beats - kSlowingBeats)) / kSlowingBeats, 0.0, 1.0);
      now += 6000.0 / tempo / kStepsPerBeat / speed;
    }
    times.push_back(now);
  }
  return times;
}

// The tune played `repeats` times, in beats.
std::vector<double> RepeatedTune(int repeats) {
  std::vector<double> tune;
  for (int r = 0; r < repeats; ++r) {
    for (double beat : kTuneBeats) tune.push_back(beat + r * (kTuneBeats.back() + 1.0));
  }
  return tune;
}

// The audio times (cs) of onsets at `tune` (in beats) of a player whose
// beats fall at `beatTimes`, evenly between them.
std::vector<double> OnsetsAt(const std::vector<double>& beatTimes, const std::vector<double>& tune) {
  std::vector<double> onsets;
  for (double at : tune) {
    const auto whole = static_cast<std::size_t>(at);
    onsets.push_back(beatTimes[whole] + (at - whole) * (beatTimes[whole + 1] - beatTimes[whole]));
  }
  return onsets;
}

TEST(BeatFinderTest, ARubatoAndAFinalSlowingGainAndLoseNoBeat) {
  constexpr int kRepeats = 2;
  const double lastOnset = kTuneBeats.back() + (kRepeats - 1) * (kTuneBeats.back() + 1.0);
  const int beats = static_cast<int>(lastOnset) + 2;  // the last note lasts two beats
  for (const Player& player :
       {Player{84.0, 37.0, 0.0}, Player{80.0, 62.0, 0.0}, Player{100.0, 15.0, 0.0}, Player{66.0, 20.0, 0.0}}) {
    const std::vector<double> beatTimes = RubatoBeatsCs(player.tempo, player.leadInCs, beats);
    const std::vector<double> onsets = OnsetsAt(beatTimes, RepeatedTune(kRepeats));
    const std::string label = "rubato at " + std::to_string(static_cast<int>(player.tempo));
    const FoundBeat found = FindBeat(onsets, std::nullopt, true, 100);
    // The player's tempo over his notes, or its half or double: his beats
    // counted over the time they span.
    const double octave = std::exp2(std::round(std::log2(found.tempo / player.tempo)));
    const double overTheNotes = 6000.0 * lastOnset / (onsets.back() - onsets.front());
    EXPECT_NEAR(found.tempo, overTheNotes * octave, 1.0) << label;
    ExpectOnTheirBeats(player, onsets, found, label.c_str());
  }
}

// A rubato that swings by +-15 % over four bars holds the player far from
// the take's mean beat for bars at a time: the beats found follow his own
// pace there, and count every one of his beats.
TEST(BeatFinderTest, AWideSlowRubatoIsFollowedBeatForBeat) {
  constexpr int kRepeats = 4;
  const double lastOnset = kTuneBeats.back() + (kRepeats - 1) * (kTuneBeats.back() + 1.0);
  const int beats = static_cast<int>(lastOnset) + 2;
  for (const double tempo : {96.0, 108.0, 120.0, 132.0}) {
    const std::vector<double> beatTimes = RubatoBeatsCs(tempo, 30.0, beats, 0.15, 16.0);
    const std::vector<double> onsets = OnsetsAt(beatTimes, RepeatedTune(kRepeats));
    const FoundBeat found = FindBeat(onsets, std::nullopt, true, 100);
    const double octave = std::exp2(std::round(std::log2(found.tempo / tempo)));
    const double overTheNotes = 6000.0 * lastOnset / (onsets.back() - onsets.front());
    EXPECT_NEAR(found.tempo, overTheNotes * octave, 1.0) << "rubato at " << tempo;
    // The file's beats between the first note and the last: the player's.
    const double beatCs = 6000.0 / found.tempo;
    const BeatClock clock(found.beatsAudioCs, beatCs);
    const double counted = (clock.HostOf(onsets.back()) - clock.HostOf(onsets.front())) / beatCs / octave;
    EXPECT_NEAR(counted, lastOnset, 0.1) << "rubato at " << tempo;
  }
}

// An air whose long notes fall in the rubato's slow phase as often as in its
// fast one: the beats found carry no fast beat into a whole note, and so
// count no fifth beat in it.
TEST(BeatFinderTest, AnAirUnderRubatoCountsFourBeatsInAWholeNote) {
  const std::vector<double> lengths = {3, 1, 1, 1, 2, 4, 2, 1, 1, 4, 4, 1.5, 0.5, 2, 1, 1, 2, 1.5, 0.5,
                                       2, 4, 3, 1, 2, 1, 1, 2, 1, 1, 3, 1,   1,   1, 2, 1, 1, 2,   4};
  std::vector<double> tune = {0.0};
  for (std::size_t i = 0; i + 1 < lengths.size(); ++i) tune.push_back(tune.back() + lengths[i]);
  const double lastOnset = tune.back();
  for (const double tempo : {60.0, 66.0, 72.0}) {
    const std::vector<double> beatTimes = RubatoBeatsCs(tempo, 30.0, static_cast<int>(lastOnset + lengths.back()));
    const std::vector<double> onsets = OnsetsAt(beatTimes, tune);
    const FoundBeat found = FindBeat(onsets, std::nullopt, true, 100);
    const double octave = std::exp2(std::round(std::log2(found.tempo / tempo)));
    const double overTheNotes = 6000.0 * lastOnset / (onsets.back() - onsets.front());
    EXPECT_NEAR(found.tempo, overTheNotes * octave, 1.0) << "air at " << tempo;
  }
}

// A chorale under a rubato: the times between its onsets up to a bar apart
// swing with the player, those across two bars hold his mean beat.
TEST(BeatFinderTest, AChoraleUnderRubatoIsFoundAtItsPlayersTempo) {
  const std::vector<std::vector<double>> bars = {
      {1, 1, 1, 1}, {1, 1, 0.5, 0.5, 1}, {0.5, 0.5, 1, 1, 1}, {2, 1, 1}, {1, 1, 2}};  // in beats
  std::vector<double> played;
  double beat = 0.0;
  for (const char* bar = "203014210121"; *bar != '\0'; ++bar) {
    for (double length : bars[static_cast<std::size_t>(*bar - '0')]) {
      played.push_back(beat);
      beat += length;
    }
  }
  played.push_back(beat);
  const std::vector<double> beatTimes = RubatoBeatsCs(120.0, 37.0, static_cast<int>(beat) + 2);
  std::vector<double> onsets;
  for (double at : played) {
    const auto whole = static_cast<std::size_t>(at);
    onsets.push_back(beatTimes[whole] + (at - whole) * (beatTimes[whole + 1] - beatTimes[whole]));
  }
  const FoundBeat found = FindBeat(onsets, std::nullopt, true, 100);
  const double overTheNotes = 6000.0 * beat / (onsets.back() - onsets.front());
  const double octave = std::exp2(std::round(std::log2(found.tempo / overTheNotes)));
  EXPECT_NEAR(found.tempo, overTheNotes * octave, 1.0);
}

// The onsets (in eighths) of a tune made of these bars, each `eighths` long.
std::vector<double> TuneInEighths(const std::vector<std::vector<double>>& bars, double eighths, int repeats) {
  std::vector<double> tune;
  for (int r = 0; r < repeats; ++r) {
    for (std::size_t b = 0; b < bars.size(); ++b) {
      const double start = (static_cast<double>(r * bars.size() + b)) * eighths;
      for (double eighth : bars[b]) tune.push_back(start + eighth);
    }
  }
  tune.push_back(static_cast<double>(repeats * bars.size()) * eighths);
  return tune;
}

// The times between a jig's or a reel's onsets fit a beat of three of its
// eighths as well as one of two; where they fall within the beat does not:
// neither is written at two thirds of the player's tempo, nor its half.
TEST(BeatFinderTest, AJigOrAReelIsNotHeardInBeatsOfThreeEighths) {
  struct Case {
    const char* label;
    std::vector<double> eighths;
    double tempo;  // quarter notes a minute
  } cases[] = {
      {"jig at 180", TuneInEighths({{0, 1, 2, 3, 4, 5}, {0, 2, 3, 5}, {0, 3, 4, 5}, {0, 1, 2, 3, 5}}, 6, 4), 180.0},
      {"jig at 150", TuneInEighths({{0, 2, 3, 5}, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3}, {0, 2, 3, 4, 5}}, 6, 4), 150.0},
      {"reel at 192", TuneInEighths({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6}}, 8, 4),
       192.0},
  };
  for (const Case& c : cases) {
    const double eighthCs = 3000.0 / c.tempo;
    std::vector<double> onsets;
    for (double eighth : c.eighths) onsets.push_back(41.0 + eighth * eighthCs);
    const FoundBeat found = FindBeat(onsets, std::nullopt, true, 100);
    const double octave = std::exp2(std::round(std::log2(found.tempo / c.tempo)));
    EXPECT_NEAR(found.tempo, c.tempo * octave, 1.0) << c.label;
    // Every eighth on a point of the file's grid: a quarter of its beat.
    const double beatCs = 6000.0 / found.tempo;
    const BeatClock clock(found.beatsAudioCs, beatCs);
    for (std::size_t i = 0; i < onsets.size(); ++i) {
      const double quarters = clock.HostOf(onsets[i]) / (beatCs / 4.0);
      EXPECT_NEAR(quarters, std::round(quarters), 0.1) << c.label << ": onset " << i;
    }
  }
}

// The onsets (cs) of notes at these quarter notes of a steady player after
// 37 cs of silence, dated to the centisecond, and all but the last then
// `spreadCs` early, late or neither as a generator seeded with `seed` has it.
std::vector<double> DatedOnsets(const std::vector<double>& quarters, double tempo, std::uint64_t seed,
                                double spreadCs) {
  const double jitter[] = {-1.0, 0.0, 0.0, 1.0};
  std::vector<double> onsets;
  for (double quarter : quarters) {
    seed = (seed * 1103515245u + 12345u) % (std::uint64_t{1} << 31);
    onsets.push_back(std::round(37.0 + quarter * 6000.0 / tempo) + spreadCs * jitter[(seed >> 16) % 4]);
  }
  onsets.back() = std::round(37.0 + quarters.back() * 6000.0 / tempo);
  return onsets;
}

// The tempo found is the player's, half or double, and the file gains or
// loses none of his beats between the first note and the last.
void ExpectTheCountKept(const std::vector<double>& quarters, double tempo, std::uint64_t seed, const char* label,
                        double spreadCs = 1.0) {
  const std::vector<double> onsets = DatedOnsets(quarters, tempo, seed, spreadCs);
  const FoundBeat found = FindBeat(onsets, std::nullopt, true, 100);
  const double octave = std::exp2(std::round(std::log2(found.tempo / tempo)));
  EXPECT_NEAR(found.tempo, tempo * octave, 1.0) << label;
  const double beatCs = 6000.0 / found.tempo;
  const BeatClock clock(found.beatsAudioCs, beatCs);
  EXPECT_NEAR((clock.HostOf(onsets.back()) - clock.HostOf(onsets.front())) / beatCs,
              (quarters.back() - quarters.front()) * octave, 0.25)
      << label;
}

// A tune in 6/8 from its bars, each a list of the eighths its notes start
// on, in the `order` of their indices: the onsets in quarter notes, and the
// end of the last bar.
std::vector<double> SixEighthsBars(const std::vector<std::vector<double>>& bars, const char* order) {
  std::vector<double> quarters;
  for (std::size_t b = 0; order[b] != '\0'; ++b) {
    for (double eighth : bars[static_cast<std::size_t>(order[b] - '0')]) {
      quarters.push_back((static_cast<double>(b) * 6.0 + eighth) / 2.0);
    }
  }
  quarters.push_back(static_cast<double>(std::strlen(order)) * 3.0);
  return quarters;
}

// A fast reel played steadily: running eighths, triplets, dotted pairs and
// quarters. A path that follows the player at half his tempo slips a beat
// on the notes off its grid (the sixteenths, the triplets); the steady beat
// under them keeps the count.
TEST(BeatFinderTest, ASteadyFastReelKeepsItsCountWhereAFollowedPathSlips) {
  constexpr double e = 0.5, q = 1.0, s = 0.25, t = 1.0 / 3.0, d = 0.75;
  const std::vector<std::vector<double>> bars = {{e, e, e, e, e, e, e, e},    {q, e, e, e, e, e, e},
                                                 {t, t, t, e, e, e, e, e, e}, {d, s, d, s, d, s, d, s},
                                                 {e, e, q, e, e, q},          {e, e, e, e, e, e, q}};
  struct Case {
    const char* order;   // the bars, by index
    std::uint64_t seed;  // of the onsets' dating
  } cases[] = {{"2133400143244013", 110}, {"4305151305254415", 196}, {"2433222105441311", 263}};
  for (const Case& c : cases) {
    std::vector<double> quarters;
    double quarter = 0.0;
    for (const char* bar = c.order; *bar != '\0'; ++bar) {
      for (double length : bars[static_cast<std::size_t>(*bar - '0')]) {
        quarters.push_back(quarter);
        quarter += length;
      }
    }
    quarters.push_back(quarter);
    ExpectTheCountKept(quarters, 200.0, c.seed, c.order);
  }
}

// A fast jig played steadily: a path that follows the player drifts half a
// beat onto his offbeats, where its grid holds his eighths as well; the
// steady beat with more of his notes on its beats keeps the count.
TEST(BeatFinderTest, ASteadyFastJigKeepsItsCountWhereAFollowedPathDriftsOntoTheOffbeats) {
  const std::vector<std::vector<double>> bars = {{0, 1, 2, 3, 4, 5}, {0, 2, 3, 5}, {0, 2, 3, 4, 5},
                                                 {0, 1, 2, 3, 5},    {0, 3, 4, 5}, {0, 1, 2, 3}};  // in eighths
  struct Case {
    const char* order;
    double tempo;
    std::uint64_t seed;
  } cases[] = {{"5053553210012442", 200.0, 283}, {"3055315052105104", 208.0, 211}, {"3053011435335222", 200.0, 318}};
  for (const Case& c : cases) {
    ExpectTheCountKept(SixEighthsBars(bars, c.order), c.tempo, c.seed, c.order);
  }
}

// A fast tune in 6/8, dated as a player's: the grid of a beat of three
// eighths holds its long notes as well as a quarter's, the quarter's grid
// alone its other eighths. At 200 a minute a sixteenth lasts 7.5 cs, and
// an onset a centisecond off lies beyond a share of it that a slower
// tune's grid may ask for: it is still found in quarters, not at two
// thirds of the player's tempo.
TEST(BeatFinderTest, AFastTuneInSixEighthsIsFoundInQuarters) {
  const std::vector<std::vector<double>> bars = {{0, 2, 3, 5},    {0, 3},    {0, 2, 3, 4, 5},
                                                 {0, 1, 2, 3, 5}, {0, 3, 5}, {0, 1, 2, 3}};  // in eighths
  struct Case {
    const char* order;
    double tempo;
    std::uint64_t seed;
  } cases[] = {{"005303113524", 208.0, 166}, {"544520505133", 184.0, 117}, {"331450504112", 208.0, 251}};
  for (const Case& c : cases) {
    ExpectTheCountKept(SixEighthsBars(bars, c.order), c.tempo, c.seed, c.order);
  }
}

// A fast tune in 6/8 of long notes on its beats of three eighths and runs
// of eighths between them, played steadily, its onsets dated two
// centiseconds off. A path at the player's tempo, held only by the notes
// on its own beats (every other one falls between the long notes), strays
// from the eighths it should hold, and the tune would be found at two
// thirds of his tempo, were the quarter's grid not laid on the path of
// three eighths, which the long notes hold (the first cases). A path that
// follows the player slips a beat where its grid holds his notes as well
// either way, and a steady beat fitted to quarters of a beat (7.5 cs at
// 200 a minute), of which such an onset lies about as near the next as its
// own, slips with it; fitted to the halves, it keeps the count (the last).
TEST(BeatFinderTest, AFastTuneInSixEighthsOfLongNotesDatedLooselyKeepsItsCount) {
  const std::vector<std::vector<double>> bars = {{0, 3},    {0, 2, 3, 5}, {0, 1, 2, 3, 4, 5},
                                                 {0, 3, 5}, {0, 2, 3},    {0, 3, 4, 5}};  // in eighths
  struct Case {
    const char* order;
    double tempo;
    std::uint64_t seed;
  } cases[] = {{"442035241240", 204.0, 332}, {"410342453430", 196.0, 139}, {"351035544023", 208.0, 318},
               {"401412341342", 204.0, 187}, {"433225440213", 208.0, 226}, {"254101201103", 196.0, 253}};
  for (const Case& c : cases) {
    ExpectTheCountKept(SixEighthsBars(bars, c.order), c.tempo, c.seed, c.order, 2.0);
  }
}

TEST(BeatFinderTest, ASteadyClockLosesAPlayerWhoSpeedsUpAndAFollowingOneKeepsHim) {
  const Player player{100.0, 40.0, 0.08};
  const std::vector<double> onsets = Onsets(player, 4);
  const FoundBeat steady = FindBeat(onsets, 100, false, 100);
  const FoundBeat followed = FindBeat(onsets, 100, true, 100);
  EXPECT_EQ(followed.tempo, 100);
  ExpectOnTheirBeats(player, onsets, followed, "followed");
  // Steady at the given tempo, the last note is written beats early.
  const BeatClock clock(steady.beatsAudioCs, 60.0);
  EXPECT_LT(clock.HostOf(onsets.back()) / 60.0 - clock.HostOf(onsets.front()) / 60.0, 4 * 17.0 - 1.0 - 2.0);
}

TEST(BeatFinderTest, AGivenTempoOnlyMovesTimeZeroToTheFirstBeat) {
  const std::vector<double> onsets = Onsets({120.0, 33.0, 0.0}, 2);
  const FoundBeat found = FindBeat(onsets, 120, false, 100);
  ASSERT_GE(found.beatsAudioCs.size(), 2u);
  EXPECT_EQ(found.tempo, 120);
  for (std::size_t k = 1; k < found.beatsAudioCs.size(); ++k) {
    EXPECT_NEAR(found.beatsAudioCs[k] - found.beatsAudioCs[k - 1], 50.0, 1e-9);
  }
  // 0.33 s of silence at 0.5 s a beat: time 0 lies 0.17 s before the first sample.
  EXPECT_NEAR(found.beatsAudioCs.front(), -17.0, 1.0);
}

TEST(BeatFinderTest, ATakeOfOneNoteOrNonePutsItOnABeat) {
  EXPECT_EQ(FindBeat({}, std::nullopt, true, 100).tempo, 100);
  const FoundBeat one = FindBeat({130.0}, std::nullopt, true, 100);
  const BeatClock clock(one.beatsAudioCs, 60.0);
  EXPECT_NEAR(std::fmod(clock.HostOf(130.0), 60.0), 0.0, 1e-9);
}

TEST(BeatClockTest, RunsEvenlyBetweenBeatsAndStaysInOrderBeyondThem) {
  const BeatClock clock({-20.0, 40.0, 95.0, 160.0}, 60.0);
  EXPECT_DOUBLE_EQ(clock.HostOf(-20.0), 0.0);
  EXPECT_DOUBLE_EQ(clock.HostOf(95.0), 120.0);
  EXPECT_DOUBLE_EQ(clock.HostOf(67.5), 90.0);
  double previous = clock.HostOf(-100.0);
  for (double audio = -99.0; audio < 400.0; audio += 1.0) {
    const double host = clock.HostOf(audio);
    EXPECT_GT(host, previous) << audio;
    EXPECT_NEAR(clock.AudioOf(host), audio, 1e-9) << audio;
    previous = host;
  }
  EXPECT_DOUBLE_EQ(clock.AudioOf(240.0), 225.0);  // beyond the last beat at its pace
}

TEST(BeatClockTest, ALiveClockIsAudioTimeUntilTheFirstNoteFallsOnABeat) {
  BeatClock clock = BeatClock::AlignedAtFirstNote(60.0);
  EXPECT_DOUBLE_EQ(clock.HostOf(25.0), 25.0);
  clock.AlignTo(75.0);
  EXPECT_DOUBLE_EQ(clock.HostOf(75.0), 120.0);  // moved later by 45 cs, less than a beat
  EXPECT_DOUBLE_EQ(clock.HostOf(200.0), 245.0);
  clock.AlignTo(100.0);  // only the first note aligns
  EXPECT_DOUBLE_EQ(clock.HostOf(75.0), 120.0);
  EXPECT_DOUBLE_EQ(clock.originCs(), -45.0);
}

TEST(BeatClockTest, ALiveClockThatFollowsKeepsAPlayerWhoSpeedsUpOnHisBeats) {
  // Quarter notes at tempo 100 speeding up by 8 % over 64 beats, after 0.37 s.
  const Player player{100.0, 37.0, 0.08};
  constexpr double kBeats = 64.0;
  for (const bool follow : {false, true}) {
    BeatClock clock = BeatClock::AlignedAtFirstNote(60.0, follow);
    double lastHost = -1.0;
    double worstLateBeats = 0.0;
    for (double beat = 0.0; beat < kBeats; beat += 1.0) {
      const double note = PlayedCs(player, beat, kBeats);
      clock.AlignTo(note);
      const double host = clock.HostOf(note);
      EXPECT_GT(host, lastHost) << "beat " << beat;
      lastHost = host;
      // The first note's beat is beat 1 of the file.
      if (beat >= 8.0) worstLateBeats = std::max(worstLateBeats, std::abs(host / 60.0 - (beat + 1.0)));
      clock.Follow(note, note);
    }
    if (follow) {
      EXPECT_LT(worstLateBeats, 0.125);
    } else {
      EXPECT_GT(worstLateBeats, 1.0);  // steady, the clock falls a beat and more behind
    }
  }
}

}  // namespace
