/*
 * Gives a note left sounding its closing note-off.
 */
#include "recorder/event_recorder.h"

#include <cstdint>

#include "midi/note_writer.h"
#include "recorder/quantiser.h"

void EndSoundingNote(RecorderState& state) {
  if (state.m_bNoteOnLast == 0) return;
  std::int32_t delta = ComputeDeltaTicks(state, state.m_nLastTime);
  // No later grid point resulted, so the end moves on by one quantum.
  if (delta == 0) {
    delta = state.m_nQuantum;
    state.m_nTotalTicks += delta;
  }
  WriteEndNoteOff(state, static_cast<std::uint32_t>(delta));
}
