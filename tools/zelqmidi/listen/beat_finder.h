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
  // ones have drifted with the player.
  double longestLagCs = 400.0;
  // Where an onset is dated, give or take (cs).
  double onsetSpreadCs = 2.0;
  // A note weighs by its length up to this (cs): a long note starts on a beat.
  double longestWeightCs = 100.0;
  // How much a beat that follows the notes may differ from the one before:
  // a beat 10 % longer costs this times 0.01 of a note on it (25: rubato
  // without --tempo .888 at 50 ms at 50, .911 at 25, .924 at 12; a steady
  // take without --tempo .933 at 50, .931 at 25, .925 at 12).
  double tightness = 25.0;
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
