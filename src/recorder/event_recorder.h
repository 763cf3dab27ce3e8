// Every line of a recording reaches the note track through here, live and in
// a conversion alike.
#ifndef ZELQMIDI_RECORDER_EVENT_RECORDER_H
#define ZELQMIDI_RECORDER_EVENT_RECORDER_H

#include "recorder/recorder_state.h"

// Hands one line to the open recording: the parser judges the held line, and
// its result goes into the note track on the grid. kStatusEventWritten when
// an event was written, kStatusJudged or kStatusHeld when nothing was, or a
// failure (the caller reports it): one of the line's, or
// kStatusTimeCalculation when an event would not lie after the one before.
// Reads m_nPitch anew for every new note.
int RecordLine(RecorderState& state, const char* line);

// Ends a note that the note track left sounding, one grid point after the
// last event at the earliest, before the recording is finished.
void EndSoundingNote(RecorderState& state);

#endif
