// The note table: MIDI note numbers as names, "C0" (0) ... "E3" (40) ...
// "A4" (57) ... "G10" (127), letter, octave number, then "#" for sharps.
// The host names the notes this way; everything that reads or writes a
// note name uses this table.
#ifndef ZELQMIDI_LOG_NOTE_NAMES_H
#define ZELQMIDI_LOG_NOTE_NAMES_H

#include <cstddef>

constexpr int kMidiNoteCount = 128;    // MIDI note numbers 0 to 127: the entries ever searched
constexpr int kNoteNameEntries = 132;  // the table runs on to "B10"
constexpr std::size_t kLongestNoteName = 4;

extern const char* const NoteNames[kNoteNameEntries];

// Index 0 to 127 of the entry equal to the first `length` characters of
// `name` (the whole entry, case counts), or -1.
int FindNoteIndex(const char* name, std::size_t length);

// The name of a MIDI note number, or "" outside 0 to 127.
const char* NoteName(int note);

// Whether a MIDI note number names a sharp class (C#, D#, F#, G#, A#).
bool IsSharpNote(int note);

#endif
