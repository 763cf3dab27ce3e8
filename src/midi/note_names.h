// The note table: MIDI note numbers as names, "C0" (0) ... "E3" (40) ...
// "A4" (57) ... "G10" (127), letter, octave number, then "#" for sharps.
#ifndef ZELQMIDI_MIDI_NOTE_NAMES_H
#define ZELQMIDI_MIDI_NOTE_NAMES_H

#include <cstddef>

constexpr int kSearchableNotes = 128;  // entries 0 to 127; the rest is never searched
constexpr int kNoteNameEntries = 132;  // the table runs on to "B10"
constexpr std::size_t kLongestNoteName = 4;

extern const char* const NoteNames[kNoteNameEntries];

// Index 0 to 127 of the entry equal to the first `length` characters of
// `name` (the whole entry, case counts), or -1.
int FindNoteIndex(const char* name, std::size_t length);

#endif
