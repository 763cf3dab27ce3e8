// A small reader of Standard MIDI Files for the piano roll: the notes as bars
// (note-on to note-off), the tempo map, the time and key signature and the
// program. Any format, any number of tracks, running status; files whose
// division counts SMPTE frames are refused.
#ifndef ZELQMIDI_TOOLS_PICTURE_MIDI_READER_H
#define ZELQMIDI_TOOLS_PICTURE_MIDI_READER_H

#include <cstdint>
#include <string>
#include <vector>

struct MidiNote {
  int track = 0;
  int channel = 0;
  int note = 0;
  int velocity = 0;
  std::uint64_t startTick = 0;
  std::uint64_t endTick = 0;  // the note-off, or the end of its track when none comes
  bool bent = false;          // a pitch bend on its channel came since the previous note-on there
  int bendCents = 0;          // that bend as cents, at 40.96 bend units per cent
};

struct TempoChange {
  std::uint64_t tick = 0;
  std::uint32_t usPerQuarter = 0;
};

struct MidiSong {
  int ticksPerQuarter = 0;
  std::vector<TempoChange> tempos;  // sorted by tick; never empty after a read
  bool hasTimeSignature = false;
  int beatsPerBar = 4;    // the signature's numerator
  int beatUnitPower = 2;  // denominator as a power of two (2: quarter note)
  bool hasKeySignature = false;
  int sharpsFlats = 0;  // -7 (seven flats) to 7 (seven sharps)
  bool minor = false;
  int program = -1;             // the first program change, -1 when none
  std::vector<MidiNote> notes;  // in order of their start, then of their track
  std::uint64_t endTick = 0;    // the last end-of-track or event
};

constexpr std::uint32_t kDefaultUsPerQuarter = 500000;  // 120 quarter notes a minute

// Parses the bytes of a MIDI file. False, with a message in `error`, when they
// are no Standard MIDI File or are cut short.
bool ParseMidi(const std::vector<std::uint8_t>& bytes, MidiSong& song, std::string& error);

// Reads a MIDI file; its messages call it `name` (the path when empty).
bool ReadMidiFile(const std::string& path, MidiSong& song, std::string& error, const std::string& name = {});

// Seconds from tick 0 to `tick` under the song's tempo map.
double SecondsAtTick(const MidiSong& song, std::uint64_t tick);

#endif
