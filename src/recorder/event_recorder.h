// Every line of a recording reaches the note track through here, live and in
// a conversion alike.
#ifndef ZELQMIDI_RECORDER_EVENT_RECORDER_H
#define ZELQMIDI_RECORDER_EVENT_RECORDER_H

#include <cstdint>

#include "base/status.h"
#include "log/note_names.h"
#include "midi/note_writer.h"
#include "recorder/line_parser.h"
#include "recorder/quantiser.h"
#include "recorder/recorder_state.h"
#include "zelqmidi/zelqmidi.h"

// Hands one line to the open recording: the parser judges the held line, and
// its result goes into the note track on the grid. kStatusEventWritten when
// an event was written, kStatusJudged or kStatusHeld when nothing was, or a
// failure (the caller reports it): one of the line's, or
// kStatusTimeCalculation when an event would not lie after the one before.
// Reads m_nPitch anew for every new note. Inline: it runs for every line, and
// most lines are only held.
inline int RecordLine(RecorderState& state, const char* line) {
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

// Ends a note that the note track left sounding, one grid point after the
// last event at the earliest, before the recording is finished.
void EndSoundingNote(RecorderState& state);

#endif
