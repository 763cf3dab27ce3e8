/*
 * Turns one detector reading into a host line: LineOfStep asks IsTone whether the reading passes
 * the gates, then formats a tone line or the no-signal line.
 */
#include "zelqmidi/aubio/step_gate.h"

#include <cmath>

#include "zelqmidi/aubio/host_line.h"

bool IsTone(const StepReading& reading, const StepGate& gate) {
  // Written so that NaN in any reading fails its test.
  if (!(reading.frequencyHz > 0.0)) return false;
  if (!(reading.frequencyHz >= gate.lowestHz && reading.frequencyHz <= gate.highestHz)) return false;
  // Minus infinity fails here even when silenceDb is itself minus infinity.
  if (!std::isfinite(reading.levelDb) || !(reading.levelDb >= gate.silenceDb)) return false;
  if (gate.useConfidence && !(reading.confidence >= gate.minConfidence)) return false;
  return true;
}

std::string LineOfStep(std::int64_t centiseconds, const StepReading& reading, const StepGate& gate) {
  if (!IsTone(reading, gate)) return FormatNoSignalLine(centiseconds);
  return FormatToneLine(centiseconds, reading.frequencyHz, reading.levelDb);
}
