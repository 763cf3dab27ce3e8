/*
 * Turns a change of the detected note into MIDI events on the note track. The current note in the
 * shared track state decides which note-off is due, so calls must come in time order. The caller's
 * delta goes to the first event of a call, and events after it in the same call get delta 0.
 */
#include "midi/note_writer.h"

#include "midi/midi_bytes.h"

namespace {
// A note-off always has velocity 0.
void WriteNoteOff(const Track& track, std::int32_t note) {
  // The note track's index 1 gives the status byte 0x81.
  WriteTrackBytes(track, static_cast<std::uint8_t>(kNoteOff | track.m_nIndex));
  WriteBigEndian(track, static_cast<std::uint32_t>(note), 1);
  WriteBigEndian(track, 0, 1);
}
}  // namespace

void WriteNoteEvent(MidiTracks& tracks, std::uint32_t delta, std::int32_t note, std::int32_t velocity,
                    std::int32_t bend, bool withPitchBend) {
  const Track track = TrackOf(tracks, kNoteTrack);
  WriteVariableLength(track, delta);
  if (note == 0) {
    // Also when nothing sounds: a note-off for note 0.
    WriteNoteOff(track, tracks.m_nCurrentNote);
    tracks.m_nCurrentNote = 0;
    tracks.m_bNoteOnLast = 0;
    return;
  }
  if (tracks.m_nCurrentNote != 0) {
    WriteNoteOff(track, tracks.m_nCurrentNote);
    WriteVariableLength(track, 0);  // the next event stands at the same tick
  }
  // The bend precedes the note-on, so the new note starts at its bent pitch.
  if (withPitchBend) {
    WriteTrackBytes(track, static_cast<std::uint8_t>(kPitchBend | track.m_nIndex));
    // The upper byte goes out first, while MIDI expects the low seven bits first, so bend must
    // arrive already packed that way: the centre, 8192, is 0x0040.
    WriteBigEndian(track, static_cast<std::uint32_t>(bend), 2);
    WriteVariableLength(track, 0);
  }
  WriteTrackBytes(track, static_cast<std::uint8_t>(kNoteOn | track.m_nIndex));
  WriteBigEndian(track, static_cast<std::uint32_t>(note), 1);
  WriteBigEndian(track, static_cast<std::uint32_t>(velocity), 1);
  tracks.m_nCurrentNote = note;
  tracks.m_bNoteOnLast = 1;
}

void WriteEndNoteOff(MidiTracks& tracks, std::uint32_t delta) {
  const Track track = TrackOf(tracks, kNoteTrack);
  WriteVariableLength(track, delta);
  WriteNoteOff(track, tracks.m_nCurrentNote);
  tracks.m_bNoteOnLast = 0;
}
