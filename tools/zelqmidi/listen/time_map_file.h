// The time map of a take, for laying the MIDI file over the recording where
// the host's clock is not audio time: the audio second of each of the file's
// beats, as text or as a MIDI file's conductor track.
#ifndef ZELQMIDI_TOOLS_LISTEN_TIME_MAP_FILE_H
#define ZELQMIDI_TOOLS_LISTEN_TIME_MAP_FILE_H

#include <string>

#include "tools/zelqmidi/listen/beat_clock.h"

// A name ending in ".mid" (any case) takes the conductor track.
bool IsMidiTimeMapName(const std::string& name);

// "# ..." comment lines, then one line a beat: the quarter note counted
// from the MIDI file's time 0 and the audio second where it falls, from
// quarter 0 until the first beat after `endAudioCs`.
std::string TimeMapText(const BeatClock& clock, int tempo, double endAudioCs);

// A one-track MIDI file (192 ticks a quarter note) whose tempo changes put
// every beat at its audio time, played from the recording's first sample:
// a first beat that lies before it is shortened to begin there.
std::string TimeMapMidi(const BeatClock& clock, int tempo, double endAudioCs);

#endif
