#ifndef ZELQMIDI_MIDI_NOTE_WRITER_H
#define ZELQMIDI_MIDI_NOTE_WRITER_H

#include <cstdint>

// Writes one change of the detected note at `delta` ticks after the last
// event: the note-off of the sounding note, then (for a new note) the
// optional pitch bend and the note-on. note 0 is silence.
void WriteNoteEvent(std::uint8_t track, std::uint32_t delta, std::int32_t note, std::int32_t velocity,
                    std::int32_t bend);

#endif
