// Finds the player's beat from where the notes of a whole take begin: the
// tempo (unless it is given), the audio time of every beat and how well the
// notes fit the grid they make. The notes of a melody begin on beats and on
// their halves and quarters; the longer notes mostly on beats.
#ifndef ZELQMIDI_TOOLS_LISTEN_BEAT_FINDER_H
#define ZELQMIDI_TOOLS_LISTEN_BEAT_FINDER_H

#include <optional>
#include <vector>

struct BeatFinderSettings {
  // The beat is looked for between these tempos (quarter notes a minute).
  double lowestTempo = 40.0;
  double highestTempo = 240.0;
  // Of the tempos whose beat fits, the nearer to this one (in octaves) is
  // taken: a beat and its half fit the same notes.
  double preferredTempo = 100.0;
  double preferenceOctaves = 1.0;
  // The time between two onsets tells the beat only within this (cs): later
  // ones have drifted with the player. Under a rubato the longer lags hold
  // the take's mean beat the shorter ones swing about (probe takes without
  // --tempo, tempo found over the notes of 444 free-rubato, then of 888
  // no-tempo and human: 400 cs 259, 821; 500 cs 268, 820; 600 and 700 cs
  // 265, 820; the dev takes the same at all).
  double longestLagCs = 500.0;
  // Where an onset is dated, give or take (cs).
  double onsetSpreadCs = 2.0;
  // A note weighs by its length up to this (cs): a long note starts on a beat.
  double longestWeightCs = 100.0;
  // How far the beats of a path held near the take's beat may stray from
  // it: a beat 10 % longer than the take's costs this times 0.01 of a note
  // on it (25: rubato without --tempo .888 at 50 ms at 50, .911 at 25,
  // .924 at 12; a steady take without --tempo .933 at 50, .931 at 25, .925
  // at 12).
  double heldTightness = 25.0;
  // A path free to follow the player: a beat 10 % longer than the one
  // before it costs this times 0.01 of a note, and one 10 % longer than the
  // take's `followPaceTightness` times 0.01. Measured on the dev melodies
  // without --tempo, the free path always taken (F of no-tempo, human,
  // free-rubato; takes whose beats are all counted, of 36 each): 2.5 and 5
  // .928 .921 .923, 34 35 32; 5 and 5 .928 .919 .921, 34 34 30; 2.5 and 2
  // .926 .922 .925, 33 32 33; 2.5 and 10 .928 .922 .920, 34 35 26.
  double followChangeTightness = 2.5;
  double followPaceTightness = 5.0;
  // Where a beat of the free path is dated from an onset, give or take
  // (cs): wider than an onset's own spread, so that the path passes near an
  // onset dated a little late (a sung one) without turning the error into
  // a change of tempo (2: .921 .918 .925, 3: .924 .919 .926, 5: .928 .921
  // .923, as above).
  double followSpreadCs = 5.0;
  // The free path, where it counts more beats than the held one, is taken
  // only if it puts this much more of the notes (by weight) within
  // `onGridCs` of a quarter of its beat: on the dev melodies a rubato's take
  // whose held path lost a beat gains 0.05 to 0.19, a choir's steady take
  // whose free path adds beats on late onsets up to 0.07. F of no-tempo,
  // human, free-rubato (beats counted), then on the other sound font: free
  // path always .928 .921 .923 (34 35 32), .920 .925 .924; wherever it
  // counts otherwise .925 .921 .919, .923 .923 .921; as here .928 .921
  // .919 (36 35 32), .929 .922 .921; 0.05 the same, and .928 on the other
  // font's no-tempo, one tempo less.
  double freePathGridGain = 0.075;
  // A beat of two thirds, four thirds, three quarters or three halves of
  // the one the times between onsets fit best is taken where the notes on
  // the grid of its path and off the first one's outweigh those on the first
  // one's and off its by this share of all the notes (by weight): the notes
  // both grids hold (on the beats they share, the long ones) tell nothing,
  // and a grid step a quarter of a beat of 200 a minute holds an onset
  // dated a centisecond off only within `metreFloorCs`, not within
  // `metreStepShare` of that step. Measured on probe takes without --tempo
  // (37 melodies of twelve kinds, six instruments, two sound fonts; tempo
  // found of 888 no-tempo and human takes, over the notes of 444
  // free-rubato, then of the 216 dev takes): 816, 257, 194 as here, 808,
  // 257, 194 where the share of the notes on each grid had to gain 0.15; a
  // gain of 0.08 817, 0.15 809; a floor of 1 cs the same, 2 cs 816, 254,
  // 193, 3 cs 816, 254, 190. With the grids of two and four thirds laid on
  // the first beat's path (tempo found over the notes of 576 probe no-tempo
  // and human takes, of 288 free-rubato, of 72 dev free-rubato): 529, 186,
  // 63 before; 537, 185, 62 at a gain of 0.1 (a choir's rubato dev take
  // found at four thirds of its tempo); 536, 185, 63 at 0.11; 534, 186, 63
  // at 0.12.
  double metreGain = 0.11;
  double metreStepShare = 0.15;
  double metreFloorCs = 1.5;
  // An onset within this of a quarter of a beat counts towards the confidence (cs).
  double onGridCs = 4.0;
};

struct FoundBeat {
  int tempo = 0;            // the file's, whole quarter notes a minute
  double confidence = 0.0;  // share of the onsets on the grid, 0 to 1
  // The audio time of each of the file's beats from its time 0, the first
  // at or before the first sample (less than one beat before it).
  std::vector<double> beatsAudioCs;
};

// `onsetsCs`: the audio times of the notes' starts, in order. `givenTempo`:
// the file's tempo, else it is found. `follow`: the beats follow the
// player's through the take; else one steady beat fits them all.
FoundBeat FindBeat(const std::vector<double>& onsetsCs, std::optional<int> givenTempo, bool follow, int defaultTempo,
                   const BeatFinderSettings& settings = {});

#endif
