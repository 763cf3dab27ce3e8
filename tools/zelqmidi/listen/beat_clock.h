// The host's clock: where `listen` stamps a moment of the sound. The library
// counts the grid from the first line at the file's whole-number tempo; the
// clock maps audio time onto that count so that the player's beats fall on
// its beats. Beat k of the file lies at host time k * beatCs and at the audio
// time of the player's beat k; between two beats the clock runs evenly, and
// beyond the first and last beat at their pace. It is strictly increasing, so
// lines stay in time order whatever it follows.
#ifndef ZELQMIDI_TOOLS_LISTEN_BEAT_CLOCK_H
#define ZELQMIDI_TOOLS_LISTEN_BEAT_CLOCK_H

#include <optional>
#include <vector>

class BeatClock {
 public:
  // Audio time is host time: the grid from the first sample.
  BeatClock() = default;
  // `beatsAudioCs`: the audio time of each of the file's beats from host time
  // 0, strictly increasing, at least two; `beatCs`: one beat of the file's
  // tempo in centiseconds.
  BeatClock(std::vector<double> beatsAudioCs, double beatCs);
  // A clock that waits for the first note: host time is audio time until
  // AlignTo, after which it is moved later by less than one beat.
  static BeatClock AlignedAtFirstNote(double beatCs);

  double HostOf(double audioCs) const;
  double AudioOf(double hostCs) const;
  // Where a live clock still waits: moves host time so that a note at
  // `audioCs` falls on a beat. Once; later calls change nothing.
  void AlignTo(double audioCs);
  bool waitsForFirstNote() const { return m_waiting; }
  // Audio time of host time 0, at or before the first sample.
  double originCs() const { return AudioOf(0.0); }
  bool IsIdentity() const { return m_beatsAudioCs.empty(); }

 private:
  std::vector<double> m_beatsAudioCs;  // empty: audio time is host time
  double m_beatCs = 0.0;
  bool m_waiting = false;
};

#endif
