// The finishing step: the two track files become one Standard MIDI File.
#ifndef ZELQMIDI_MIDI_MIDI_FILE_H
#define ZELQMIDI_MIDI_MIDI_FILE_H

#include "midi/track_writer.h"

// Closes both tracks off, writes the MIDI file under the given name and
// removes the track files. kStatusMidiWritten when written;
// kStatusCannotCreateMidi when the file cannot be created (the track files
// stay for the teardown); kStatusCannotWriteMidi when it cannot be written
// whole. The file is replaced only once the new one is whole, so a
// failure leaves what stood at that name as it was.
int FinishMidiFile(MidiTracks& tracks, const char* midiFileName);

#endif
