// The host's lines as the library reads them, made from one analysis step:
//   "00:01:02:50 | 220.00 Hz | A4 | +0 | -20"    a tone
//   "00:01:02:60 |  INFO> no input signal"      no tone (text at offset 15)
// Pure text work, no sound library, so it is tested on its own.
#ifndef ZELQMIDI_TOOLS_LISTEN_HOST_LINE_H
#define ZELQMIDI_TOOLS_LISTEN_HOST_LINE_H

#include <cstdint>
#include <string>

#include "tools/zelqmidi/common/log_header.h"

constexpr int kLowestMidiNote = 0;
constexpr int kHighestMidiNote = 127;

// The nearest equal-tempered note (A 440 Hz is MIDI note 69) and the
// deviation from it in cents, from -50 to +49: a frequency half a semitone or
// less below the next note already names that note, so note * 100 + cents is
// always the rounded pitch in cents. `note` may lie outside 0 to 127.
struct NearestNote {
  int note = 0;
  int cents = 0;
};
NearestNote FindNearestNote(double frequencyHz);
// The note a pitch (cents, rounded) names in a take tuned `tuningCents` off
// A 440 Hz (-50 to +50), and its deviation from that note's A 440 pitch: the
// deviation runs from -50 to +49 around the tuning, so the note is the one
// the player meant and note * 100 + cents is still the pitch heard.
NearestNote FindTunedNote(long long roundedCents, int tuningCents);

// The line of a step with a tone: time, frequency with two decimals, note
// name, signed cents, level in whole dB (rounded, never above 0). A tone whose
// nearest note lies outside 0 to 127, or a level that is not a finite number,
// gives the no-signal line instead.
// `tuningCents`: as FindTunedNote's.
std::string FormatToneLine(std::int64_t centiseconds, double frequencyHz, double levelDb, int tuningCents = 0);

// "hh:mm:ss:cc |  INFO> no input signal"
std::string FormatNoSignalLine(std::int64_t centiseconds);

// The level in dB that a tone line carries: rounded to a whole dB, at most 0.
// Only for finite levels.
int RoundLevelDb(double levelDb);

#endif
