// The host's clock: where `listen` stamps a moment of the sound. The library
// counts the grid from the first line at the file's whole-number tempo; the
// clock maps audio time onto that count so that the player's beats fall on
// its beats. Beat k of the file lies at host time k * beatCs and at the audio
// time of the player's beat k; between two beats the clock runs evenly, and
// beyond the first and last beat at their pace. It is strictly increasing, so
// lines stay in time order whatever it follows.
#ifndef ZELQMIDI_TOOLS_LISTEN_BEAT_CLOCK_H
#define ZELQMIDI_TOOLS_LISTEN_BEAT_CLOCK_H

#include <utility>
#include <vector>

// How a live clock follows the player: each note corrects the clock after
// the present only, so nothing already stamped moves and no line waits.
// Measured on the dev melodies fed as raw PCM with the score's --tempo: a
// human's drifting tempo .805 steady, .904 followed; a steady take .934 and
// .897, rubato .838 and .793 (0.25 and 0.05 give .887, .916, .810; 0.1 and
// 0.01 .802, .929, .824): following live pays only for a player who drifts.
struct LiveFollowSettings {
  // Of a note's distance from the nearest quarter of a beat, this share is
  // made up over the next beat,
  double phaseShare = 0.5;
  // and the clock's pace changes by this share of it (in beats).
  double paceShare = 0.1;
  int gridPerBeat = 4;  // the grid a note is measured against: quarters of a beat
};

class BeatClock {
 public:
  // Audio time is host time: the grid from the first sample.
  BeatClock() = default;
  // `beatsAudioCs`: the audio time of each of the file's beats from host time
  // 0, strictly increasing, at least two; `beatCs`: one beat of the file's
  // tempo in centiseconds.
  BeatClock(const std::vector<double>& beatsAudioCs, double beatCs);
  // A clock that waits for the first note: host time is audio time until
  // AlignTo, after which it is moved later by less than one beat; with
  // `follow`, Follow then keeps it on the player's beat.
  static BeatClock AlignedAtFirstNote(double beatCs, bool follow = false);

  double HostOf(double audioCs) const;
  double AudioOf(double hostCs) const;
  // Where a live clock still waits: moves host time so that a note at
  // `audioCs` falls on a beat. Once; later calls change nothing.
  void AlignTo(double audioCs);
  // A live clock that follows: a note began at `noteCs`; every audio time up
  // to `nowCs` (at or after it) keeps its host time.
  void Follow(double noteCs, double nowCs);
  bool waitsForFirstNote() const { return m_waiting; }
  bool follows() const { return m_follow; }
  // Audio time of host time 0, at or before the first sample.
  double originCs() const { return AudioOf(0.0); }
  bool IsIdentity() const { return m_points.size() < 2; }

 private:
  // (audio cs, host cs), both strictly increasing; fewer than two: audio
  // time is host time.
  std::vector<std::pair<double, double>> m_points;
  double m_beatCs = 0.0;
  bool m_waiting = false;
  bool m_follow = false;
  double m_pace = 1.0;  // a live clock's host cs an audio cs, as it follows
  LiveFollowSettings m_live;
};

#endif
