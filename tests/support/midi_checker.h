// A strict reader of the MIDI files this library writes, for tests and the
// fuzz targets (so it keeps free of gtest). It knows exactly one layout: a
// format-1 file of two tracks at 192 ticks per quarter, a conductor track of
// tempo, key and time signature at tick 0, and a note track of one program
// change followed by note changes on channel number 1 standing on the grid.
#ifndef ZELQMIDI_TESTS_MIDI_CHECKER_H
#define ZELQMIDI_TESTS_MIDI_CHECKER_H

#include <cstdint>
#include <string>
#include <vector>

// "" when the file is sound, otherwise the first problem found, with the
// byte offset where it lies. `quantum` is the grid in ticks: every note-track
// event after the program change must stand a positive multiple of it after
// the event before it, except the further events of one note change (the
// pitch bend and the note-on behind a note-off, the note-on behind a bend)
// and the end-of-track, which stand at the same tick. A quantum of 0 or less
// skips the grid check (the events must still move forward).
std::string CheckMidiFile(const std::vector<std::uint8_t>& bytes, int quantum);

// One event per line: track, absolute tick, delta, the bytes, the meaning.
// Reads as far as the file allows and names the spot where it stops making
// sense, so it also serves as the failure message for a broken file.
std::string DumpMidiFile(const std::vector<std::uint8_t>& bytes);

struct NoteSpan {
  int m_nNote;
  long long m_nStartTick;
  long long m_nEndTick;  // -1 when no note-off ends it
  int m_nVelocity;
};

// The notes of the note track (track 1) in order of their note-on, each with
// the tick of the first note-off for its number behind it. Empty when the
// file cannot be read that far.
std::vector<NoteSpan> ReadNotes(const std::vector<std::uint8_t>& bytes);

#endif
