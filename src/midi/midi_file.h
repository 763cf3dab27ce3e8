#ifndef ZELQMIDI_MIDI_MIDI_FILE_H
#define ZELQMIDI_MIDI_MIDI_FILE_H

// Closes both tracks off, writes the MIDI file under the given name and
// removes the track files. 8 when written; 25 when the file cannot be
// created (the track files stay for the teardown); 37 when it cannot be
// written whole (the partial file is removed when it is a regular file).
int FinishMidiFile(const char* midiFileName);

#endif
