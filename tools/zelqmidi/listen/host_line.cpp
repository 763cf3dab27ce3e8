/*
 * Turns a frequency and a level into one text line: the frequency becomes whole cents, the cents a
 * note and its deviation, and these the printed fields. What has no note in the table, or no
 * finite level, becomes a no-signal line. A tuning changes the note named, not the frequency
 * printed.
 */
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
  return FindTunedNote(std::llround(CentsOfHz(frequencyHz)), 0);
}

NearestNote FindTunedNote(long long roundedCents, int tuningCents) {
  // Floor division, so -50 to +49 also holds below note 0.
  const long long fromLowest = roundedCents - tuningCents + kSemitoneCents / 2;
  long long note = fromLowest / kSemitoneCents;
  if (fromLowest % kSemitoneCents < 0) --note;
  NearestNote nearest;
  nearest.note = static_cast<int>(note);
  // Counted from the untuned note: 6960 at tuning 20 gives note 69 and +60, at tuning 0 note 70
  // and -40.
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

std::string FormatToneLine(std::int64_t centiseconds, double frequencyHz, double levelDb, int tuningCents) {
  NearestNote nearest = FindNearestNote(frequencyHz);
  // The frequency is tested again because a tuning of -50 or lower would lift the no-note marker
  // into the table.
  if (tuningCents != 0 && frequencyHz >= kLowestNamedFrequencyHz && std::isfinite(frequencyHz)) {
    nearest = FindTunedNote(static_cast<long long>(nearest.note) * kSemitoneCents + nearest.cents, tuningCents);
  }
  // A NaN level would pass both comparisons in RoundLevelDb and leave lround without a defined
  // result.
  if (nearest.note < kLowestMidiNote || nearest.note > kHighestMidiNote || !std::isfinite(levelDb)) {
    return FormatNoSignalLine(centiseconds);
  }
  char fields[64];
  std::snprintf(fields, sizeof fields, " | %.2f Hz | %s | %+d | %d", frequencyHz, NoteName(nearest.note), nearest.cents,
                RoundLevelDb(levelDb));
  return FormatTimeStamp(centiseconds) + fields;
}

std::string FormatNoSignalLine(std::int64_t centiseconds) { return FormatInfoLine(centiseconds, "no input signal"); }
