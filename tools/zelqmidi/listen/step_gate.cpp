/*
 * Decides step by step whether a detector reading counts as a tone, and turns the answer into a
 * host line. The free functions look at one reading alone; the judge applies the same test first,
 * then compares the pitch with its stored predecessors, so it must be given each step once and in
 * order.
 */
#include "tools/zelqmidi/listen/step_gate.h"

#include <cmath>

#include "tools/zelqmidi/listen/host_line.h"
#include "tools/zelqmidi/listen/pitch_units.h"

bool IsTone(const StepReading& reading, const StepGate& gate) {
  // Written so that NaN in any reading fails its test.
  if (!(reading.frequencyHz > 0.0)) return false;
  if (!(reading.frequencyHz >= gate.lowestHz && reading.frequencyHz <= gate.highestHz)) return false;
  // The finite test turns away digital silence, minus infinity, even where silenceDb is itself
  // minus infinity.
  if (!std::isfinite(reading.levelDb) || !(reading.levelDb >= gate.silenceDb)) return false;
  if (gate.useConfidence && !(reading.confidence >= gate.minConfidence)) return false;
  return true;
}

std::string LineOfStep(std::int64_t centiseconds, const StepReading& reading, const StepGate& gate) {
  if (!IsTone(reading, gate)) return FormatNoSignalLine(centiseconds);
  return FormatToneLine(centiseconds, reading.frequencyHz, reading.levelDb);
}

bool StepJudge::IsTone(const StepReading& reading) {
  if (!::IsTone(reading, m_gate)) {
    m_recentCandidates = 0;
    m_toneHeard = false;
    return false;
  }
  const double cents = CentsOfHz(reading.frequencyHz);
  bool steady = true;
  if (m_gate.maxGlideCents > 0.0) {
    // Measured from the last accepted tone, not the last reading: after a tone at 6900 cents,
    // steady readings at 5700 lie 1200 away and pass only from the ninth on.
    const bool leap = m_toneHeard && std::fabs(cents - m_lastToneCents) >= kLeapCents;
    const int needed = leap ? kSteadyStepsAfterLeap : kSteadySteps;
    // Every move along the chain of the last `needed` steps stays small.
    steady = m_recentCandidates >= needed;
    double later = cents;
    for (int i = 0; steady && i < needed; ++i) {
      if (!(std::fabs(later - m_recentCents[i]) < m_gate.maxGlideCents)) steady = false;
      later = m_recentCents[i];
    }
  }
  // Stored after the check, and for unsteady readings too, so that a new pitch can build up its
  // own chain.
  for (int i = kSteadyStepsAfterLeap - 1; i > 0; --i) m_recentCents[i] = m_recentCents[i - 1];
  m_recentCents[0] = cents;
  if (m_recentCandidates < kSteadyStepsAfterLeap) ++m_recentCandidates;
  if (steady) {
    m_toneHeard = true;
    m_lastToneCents = cents;
  }
  return steady;
}

std::string StepJudge::LineOf(std::int64_t centiseconds, const StepReading& reading) {
  if (!IsTone(reading)) return FormatNoSignalLine(centiseconds);
  return FormatToneLine(centiseconds, reading.frequencyHz, reading.levelDb);
}
