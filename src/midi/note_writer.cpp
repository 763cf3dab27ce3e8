#include "midi/note_writer.h"

#include "midi/recorder_state.h"
#include "midi/track_writer.h"
#include "zelqmidi/zelqmidi.h"

namespace {
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kPitchBend = 0xE0;

// Every event carries its own status byte; a note-off always has velocity 0.
void WriteNoteOff(std::uint8_t track, std::int32_t note) {
  WriteTrackBytes(track, static_cast<std::uint8_t>(kNoteOff | track));
  WriteTrackValue(static_cast<std::uint32_t>(note), 1, track);
  WriteTrackValue(0, 1, track);
}
}  // namespace

void WriteNoteEvent(std::uint8_t track, std::uint32_t delta, std::int32_t note, std::int32_t velocity,
                    std::int32_t bend) {
  RecorderState& state = g_recorder;
  WriteTrackValue(delta, 0, track);
  if (note == 0) {
    // Also when nothing sounds: a note-off for note 0.
    WriteNoteOff(track, state.m_nCurrentNote);
    state.m_nCurrentNote = 0;
    state.m_bNoteOnLast = 0;
    return;
  }
  if (state.m_nCurrentNote != 0) {
    WriteNoteOff(track, state.m_nCurrentNote);
    WriteTrackValue(0, 1, track);  // the next event stands at the same tick
  }
  if (m_nPitch == 0) {
    WriteTrackBytes(track, static_cast<std::uint8_t>(kPitchBend | track));
    WriteTrackValue(static_cast<std::uint32_t>(bend), 2, track);
    WriteTrackValue(0, 1, track);
  }
  WriteTrackBytes(track, static_cast<std::uint8_t>(kNoteOn | track));
  WriteTrackValue(static_cast<std::uint32_t>(note), 1, track);
  WriteTrackValue(static_cast<std::uint32_t>(velocity), 1, track);
  state.m_nCurrentNote = note;
  state.m_bNoteOnLast = 1;
}
