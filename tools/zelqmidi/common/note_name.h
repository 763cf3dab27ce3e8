// The library's note names, by the rule of its note table: the letter, the
// octave number, then "#" for the sharp classes; "C0" is MIDI note 0, "A4" is
// 57 (220 Hz), "G10" is 127.
#ifndef ZELQMIDI_TOOLS_COMMON_NOTE_NAME_H
#define ZELQMIDI_TOOLS_COMMON_NOTE_NAME_H

#include <string>

constexpr int kNoteCount = 128;  // MIDI note numbers 0 to 127

// The name of a MIDI note, or "" outside 0 to 127.
std::string NoteNameOf(int note);
// The note number of an exact name (case counts), or -1.
int NoteIndexOf(const std::string& name);

#endif
