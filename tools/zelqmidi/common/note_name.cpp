/*
 * Converts between MIDI note numbers and names; the way back tries each number's name in turn, so
 * both directions share one rule. Note 61 is class 1 of octave 5, hence "C5#".
 */
#include "tools/zelqmidi/common/note_name.h"

std::string NoteNameOf(int note) {
  static constexpr char kLetters[12] = {'C', 'C', 'D', 'D', 'E', 'F', 'F', 'G', 'G', 'A', 'A', 'B'};
  static constexpr bool kSharp[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
  if (note < 0 || note >= kNoteCount) return std::string();
  std::string name(1, kLetters[note % 12]);
  name += std::to_string(note / 12);
  if (kSharp[note % 12]) name += '#';
  return name;
}

int NoteIndexOf(const std::string& name) {
  for (int note = 0; note < kNoteCount; ++note) {
    if (NoteNameOf(note) == name) return note;
  }
  return -1;
}
