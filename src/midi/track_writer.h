// The two tracks of the MIDI file being written, and the one way bytes reach
// them: every byte of track data goes through these writers, so that each
// track's byte counter always equals the data length of its chunk.
#ifndef ZELQMIDI_MIDI_TRACK_WRITER_H
#define ZELQMIDI_MIDI_TRACK_WRITER_H

#include <cstdint>

#include "midi/track_file.h"

constexpr int kTrackCount = 2;
constexpr int kConductorTrack = 0;  // tempo, key and time signature
constexpr int kNoteTrack = 1;       // its index is also the channel of its events

constexpr std::uint32_t kMaxVariableLength = 0x0FFFFFFF;  // 28 bits, four 7-bit groups

extern const char* const kTrackFileNames[kTrackCount];

// The tracks of a recording as they grow in their temporary files.
struct MidiTracks {
  TrackFile m_trackFile[kTrackCount];       // the temporary track files
  std::int32_t m_nTrackBytes[kTrackCount];  // bytes written after each chunk header
  std::int32_t m_nCurrentNote;              // note sounding on the note track, 0 when none
  std::int32_t m_bNoteOnLast;               // the note track's last event is a note-on
};

// One of the tracks, as the writers take it: its file, its counter, its index.
struct Track {
  TrackFile& m_file;
  std::int32_t& m_nBytes;
  std::uint8_t m_nIndex;
};

inline Track TrackOf(MidiTracks& tracks, int index) {
  return {tracks.m_trackFile[index], tracks.m_nTrackBytes[index], static_cast<std::uint8_t>(index)};
}

// The writers are inline: they run for every byte of a recording, and
// inlined, the track handle stays in registers.
inline void PutCountedByte(const Track& track, std::uint8_t value) {
  track.m_file.PutByte(value);
  ++track.m_nBytes;
}

// A delta time or length: 7-bit groups, most significant first, as few as the
// value needs; all but the last have bit 7 set. False, with nothing written,
// above kMaxVariableLength.
inline bool WriteVariableLength(const Track& track, std::uint32_t value) {
  if (value > kMaxVariableLength) return false;
  int groups = 1;
  while (groups < 4 && (value >> (7 * groups)) != 0) ++groups;
  for (int group = groups - 1; group > 0; --group) {
    PutCountedByte(track, static_cast<std::uint8_t>(0x80 | ((value >> (7 * group)) & 0x7F)));
  }
  PutCountedByte(track, static_cast<std::uint8_t>(value & 0x7F));
  return true;
}

// A big-endian number of exactly `bytes` bytes (1 to 4). False, with nothing
// written, when the value does not fit or `bytes` is outside 1 to 4.
inline bool WriteBigEndian(const Track& track, std::uint32_t value, int bytes) {
  if (bytes < 1 || bytes > 4) return false;
  if (bytes < 4 && value >> (8 * bytes) != 0) return false;
  for (int byte = bytes - 1; byte >= 0; --byte) PutCountedByte(track, static_cast<std::uint8_t>(value >> (8 * byte)));
  return true;
}

// Status and meta-event bytes, straight into a track, counted.
inline void WriteTrackBytes(const Track& track, std::uint8_t first) { PutCountedByte(track, first); }
inline void WriteTrackBytes(const Track& track, std::uint8_t first, std::uint8_t second) {
  PutCountedByte(track, first);
  PutCountedByte(track, second);
}

// Opens both track files: kStatusRecordingOpen, or kStatusCannotOpenTrack when
// one cannot be opened (an opened track 0 stays open).
int OpenTrackFiles(MidiTracks& tracks);
// "MTrk" and the length placeholder; the counter starts at 0 behind them.
void StartTrackChunk(const Track& track);
// Closes both track files and removes them; a file of that name that no
// recording here holds is removed too, unless another process holds its lock.
void CloseAndRemoveTrackFiles(MidiTracks& tracks);

#endif
