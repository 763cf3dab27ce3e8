/*
 * Judges each step's loudness against a running noise floor and a running peak, both fed by Take.
 * Passes and WrittenLevel only read them, so a step counts in its own verdict only if it is taken
 * first.
 */
#include "tools/zelqmidi/listen/level_gate.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kSilentDb = -200.0;  // digital silence, for the floor
}

LevelGate::LevelGate(std::optional<double> fixedThresholdDb, double lowestWrittenDb)
    : m_fixedThresholdDb(fixedThresholdDb),
      m_lowestWrittenDb(lowestWrittenDb),
      m_floorDb(kSilentDb),
      m_peakDb(kSilentDb) {}

void LevelGate::Take(double levelDb, bool pitched) {
  const double level = std::isfinite(levelDb) ? std::max(levelDb, kSilentDb) : kSilentDb;
  // The first step sets the floor; then it falls at once and rises slowly.
  m_floorDb = !m_floorKnown || level < m_floorDb ? level : std::min(level, m_floorDb + kFloorRiseDbPerStep);
  m_floorKnown = true;
  if (pitched && level > m_peakDb) {
    m_peakDb = level;
    m_peakKnown = true;
  }
}

bool LevelGate::Passes(double levelDb) const {
  if (!std::isfinite(levelDb)) return false;
  if (m_fixedThresholdDb) return levelDb >= *m_fixedThresholdDb;
  if (levelDb < kQuietestToneDb) return false;
  double gateDb = m_floorDb + kAboveFloorDb;
  // With the peak at -43 the gate stays between -83 and -63: a floor of -70 asks for -58, which is
  // brought down to -63.
  if (m_peakKnown) gateDb = std::min(std::max(gateDb, m_peakDb - kRangeBelowPeakDb), m_peakDb - kAlwaysBelowPeakDb);
  return levelDb >= gateDb;
}

double LevelGate::WrittenLevel(double levelDb) const {
  double written = levelDb;
  // With the peak at -43, a raw -50 is written as -50 + 43 - 6 = -13.
  if (!m_fixedThresholdDb && m_peakKnown) written = levelDb - m_peakDb + kPeakWrittenDb;
  if (!m_fixedThresholdDb) written = std::max(written, m_lowestWrittenDb);
  return std::min(written, 0.0);
}
