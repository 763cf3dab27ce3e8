/*
 * Converts between note names and table indexes without searching: a name's characters give one
 * candidate index, and the table entry there accepts or rejects it. The reverse lookups share one
 * range check, so entries from 128 up are not handed out.
 */
#include "log/note_names.h"

#include <cstring>

const char* const NoteNames[kNoteNameEntries] = {
    "C0",  "C0#",  "D0",  "D0#",  "E0",  "F0",  "F0#",  "G0",  "G0#",  "A0",  "A0#",  "B0",  "C1",  "C1#", "D1",
    "D1#", "E1",   "F1",  "F1#",  "G1",  "G1#", "A1",   "A1#", "B1",   "C2",  "C2#",  "D2",  "D2#", "E2",  "F2",
    "F2#", "G2",   "G2#", "A2",   "A2#", "B2",  "C3",   "C3#", "D3",   "D3#", "E3",   "F3",  "F3#", "G3",  "G3#",
    "A3",  "A3#",  "B3",  "C4",   "C4#", "D4",  "D4#",  "E4",  "F4",   "F4#", "G4",   "G4#", "A4",  "A4#", "B4",
    "C5",  "C5#",  "D5",  "D5#",  "E5",  "F5",  "F5#",  "G5",  "G5#",  "A5",  "A5#",  "B5",  "C6",  "C6#", "D6",
    "D6#", "E6",   "F6",  "F6#",  "G6",  "G6#", "A6",   "A6#", "B6",   "C7",  "C7#",  "D7",  "D7#", "E7",  "F7",
    "F7#", "G7",   "G7#", "A7",   "A7#", "B7",  "C8",   "C8#", "D8",   "D8#", "E8",   "F8",  "F8#", "G8",  "G8#",
    "A8",  "A8#",  "B8",  "C9",   "C9#", "D9",  "D9#",  "E9",  "F9",   "F9#", "G9",   "G9#", "A9",  "A9#", "B9",
    "C10", "C10#", "D10", "D10#", "E10", "F10", "F10#", "G10", "G10#", "A10", "A10#", "B10",
};

int FindNoteIndex(const char* name, std::size_t length) {
  // The upper bound also limits the octave to three digits, so the sum below cannot overflow.
  if (length < 2 || length > kLongestNoteName) return -1;
  // The name gives its index (letter, octave, sharp); the table entry then
  // confirms it exactly, so "E3#", "E03" or "e3" find nothing.
  static constexpr int kPitchClassOfLetter[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name[0] < 'A' || name[0] > 'G') return -1;
  std::size_t position = 1;
  int octave = 0;
  while (position < length && name[position] >= '0' && name[position] <= '9') {
    octave = octave * 10 + (name[position] - '0');
    ++position;
  }
  // No digit followed the letter, as in "C#".
  if (position == 1) return -1;
  // "A4#" gives 4 * 12 + 9 = 57, then 58 with the sharp; "E3#" gives 41, where the entry is "F3".
  int index = octave * 12 + kPitchClassOfLetter[name[0] - 'A'];
  if (position < length && name[position] == '#') ++index;
  // "G10#" gives 128, which has an entry but is no MIDI note; larger octaves would index past the
  // table.
  if (index >= kMidiNoteCount) return -1;
  const char* entry = NoteNames[index];
  return std::strncmp(entry, name, length) == 0 && entry[length] == '\0' ? index : -1;
}

const char* NoteName(int note) { return note >= 0 && note < kMidiNoteCount ? NoteNames[note] : ""; }

bool IsSharpNote(int note) {
  const char* name = NoteName(note);
  // The empty name of an out-of-range note must be ruled out first, or the length less one would
  // wrap around.
  return *name != '\0' && name[std::strlen(name) - 1] == '#';
}
