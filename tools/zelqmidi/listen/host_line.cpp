#include "tools/zelqmidi/listen/host_line.h"

#include <cmath>
#include <cstdio>

#include "log/note_names.h"
#include "tools/zelqmidi/listen/pitch_units.h"

namespace {

// Below this a frequency has no note at all (and log2 would run away).
constexpr double kLowestNamedFrequencyHz = 1e-3;

}  // namespace

NearestNote FindNearestNote(double frequencyHz) {
  NearestNote nearest;
  if (!(frequencyHz >= kLowestNamedFrequencyHz) || !std::isfinite(frequencyHz)) {
    nearest.note = kLowestMidiNote - 1;  // no note: outside the table
    return nearest;
  }
  const auto roundedCents = static_cast<long long>(std::llround(CentsOfHz(frequencyHz)));
  // Floor division, so -50 to +49 also holds below note 0.
  long long note = (roundedCents + kSemitoneCents / 2) / kSemitoneCents;
  if ((roundedCents + kSemitoneCents / 2) % kSemitoneCents < 0) --note;
  nearest.note = static_cast<int>(note);
  nearest.cents = static_cast<int>(roundedCents - note * kSemitoneCents);
  return nearest;
}

int RoundLevelDb(double levelDb) {
  if (levelDb >= 0.0) return 0;
  constexpr double kQuietestDb = -999.0;  // keeps the field short and the cast defined
  if (levelDb < kQuietestDb) levelDb = kQuietestDb;
  const int rounded = static_cast<int>(std::lround(levelDb));
  return rounded > 0 ? 0 : rounded;
}

std::string FormatToneLine(std::int64_t centiseconds, double frequencyHz, double levelDb) {
  const NearestNote nearest = FindNearestNote(frequencyHz);
  if (nearest.note < kLowestMidiNote || nearest.note > kHighestMidiNote || !std::isfinite(levelDb)) {
    return FormatNoSignalLine(centiseconds);
  }
  char fields[64];
  std::snprintf(fields, sizeof fields, " | %.2f Hz | %s | %+d | %d", frequencyHz, NoteName(nearest.note), nearest.cents,
                RoundLevelDb(levelDb));
  return FormatTimeStamp(centiseconds) + fields;
}

std::string FormatNoSignalLine(std::int64_t centiseconds) { return FormatInfoLine(centiseconds, "no input signal"); }
