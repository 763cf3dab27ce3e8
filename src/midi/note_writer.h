// The note events of the note track. Every event carries its own status
// byte, with the note track's index as its channel.
#ifndef ZELQMIDI_MIDI_NOTE_WRITER_H
#define ZELQMIDI_MIDI_NOTE_WRITER_H

#include <cstdint>

#include "midi/track_writer.h"

// Writes one change of the detected note at `delta` ticks after the last
// event: the note-off of the sounding note, then (for a new note) the pitch
// bend when asked for and the note-on. note 0 is silence.
void WriteNoteEvent(MidiTracks& tracks, std::uint32_t delta, std::int32_t note, std::int32_t velocity,
                    std::int32_t bend, bool withPitchBend);

// The note-off of the sounding note at the end of a recording: it ends the
// note on the track, but the note stays the current one.
void WriteEndNoteOff(MidiTracks& tracks, std::uint32_t delta);

#endif
