#include "recorder/event_recorder.h"

#include <cstdint>

#include "base/status.h"
#include "log/note_names.h"
#include "midi/note_writer.h"
#include "recorder/line_parser.h"
#include "recorder/quantiser.h"
#include "zelqmidi/zelqmidi.h"

int RecordLine(RecorderState& state, const char* line) {
  std::int32_t time = 0;
  std::int32_t note = kNoteNoEvent;
  std::int32_t velocity = 0;
  std::int32_t bend = 0;
  const int status = ParseLogLine(state, line, time, note, velocity, bend);
  if (IsFailure(status) || status == kStatusHeld) return status;
  if (state.m_bFirstEvent != 0) {
    // The first result only marks the start. A note it names is forgotten, so
    // that the next judged line of that note starts it.
    state.m_bFirstEvent = 0;
    if (note >= 1 && note < kMidiNoteCount) state.m_nLastPitch = 0;
    return kStatusJudged;
  }
  if (note == kNoteNoEvent) return kStatusJudged;

  const std::int32_t delta = ComputeDeltaTicks(state, time);
  if (delta == 0) return kStatusTimeCalculation;
  if (note == kNoteEndOfLog) {
    WriteEndNoteOff(state, static_cast<std::uint32_t>(delta));  // neither counted nor ending the note
    return kStatusEventWritten;
  }
  WriteNoteEvent(state, static_cast<std::uint32_t>(delta), note, velocity, bend, m_nPitch == 0);
  ++state.m_nNoteCount;
  return kStatusEventWritten;
}

void EndSoundingNote(RecorderState& state) {
  if (state.m_bNoteOnLast == 0) return;
  std::int32_t delta = ComputeDeltaTicks(state, state.m_nLastTime);
  if (delta == 0) {
    delta = state.m_nQuantum;
    state.m_nTotalTicks += delta;
  }
  WriteEndNoteOff(state, static_cast<std::uint32_t>(delta));
}
