// Which steps are loud enough to be a tone, judged against the take itself,
// as a recorder's automatic gain would: a running noise floor and a running
// peak. A quiet take (a piano near -43 dBFS) is heard like a loud one, and its
// levels are written as if the take had been brought up to a full level.
// A fixed threshold (--threshold) replaces both: the raw level must reach it,
// and lines carry the raw level.
#ifndef ZELQMIDI_TOOLS_LISTEN_LEVEL_GATE_H
#define ZELQMIDI_TOOLS_LISTEN_LEVEL_GATE_H

#include <optional>

// The take's peak is written at this level, so its loudest notes get
// velocity 2 * level + 120 = 108.
constexpr double kPeakWrittenDb = -6.0;
// A tone lies at most this far below the take's peak...
constexpr double kRangeBelowPeakDb = 40.0;
// ...and at least this far above the noise floor.
constexpr double kAboveFloorDb = 12.0;
// The floor follows a quieter step at once and a louder one slowly, so a
// long legato passage does not lift it into the music.
constexpr double kFloorRiseDbPerStep = 0.01;  // 1 dB a second
// A step this close to the peak is a tone whatever the floor says.
constexpr double kAlwaysBelowPeakDb = 20.0;
// Never below this: digital near-silence is no tone, however it is gained.
constexpr double kQuietestToneDb = -90.0;

class LevelGate {
 public:
  // `fixedThresholdDb`: the user's threshold on the raw level, or none for
  // the gate relative to the take. `lowestWrittenDb`: the library's
  // threshold, below which a written level would be taken as silence.
  LevelGate(std::optional<double> fixedThresholdDb, double lowestWrittenDb);

  // Takes one step's level (dBFS; minus infinity for digital silence), and
  // whether the pitch detector found a tone in it: only tones raise the peak.
  void Take(double levelDb, bool pitched);
  // Whether a step of this level is loud enough to be a tone.
  bool Passes(double levelDb) const;
  // The level a tone line carries for a step of this level: never above 0,
  // never below the library's threshold.
  double WrittenLevel(double levelDb) const;

 private:
  std::optional<double> m_fixedThresholdDb;
  double m_lowestWrittenDb;
  double m_floorDb;
  double m_peakDb;
  bool m_peakKnown = false;
  bool m_floorKnown = false;
};

#endif
