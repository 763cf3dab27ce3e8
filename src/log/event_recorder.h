#ifndef ZELQMIDI_LOG_EVENT_RECORDER_H
#define ZELQMIDI_LOG_EVENT_RECORDER_H

// Ends a note that the note track left sounding, one grid point after the
// last event at the earliest, before the recording is finished.
void EndSoundingNote();

#endif
