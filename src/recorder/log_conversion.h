// The conversion of a finished host log into a MIDI file beside it.
#ifndef ZELQMIDI_RECORDER_LOG_CONVERSION_H
#define ZELQMIDI_RECORDER_LOG_CONVERSION_H

#include "recorder/recorder_state.h"

// The whole recording of one log: the setup, the log's lines behind its
// start-of-log line up to its end-of-log line, and the finishing step under
// the log's MIDI file name. kStatusMidiWritten, with m_nLine at
// the last line handed in; otherwise the status of the first failure, which
// the caller reports (its teardown closes what is still open).
int ConvertLogFile(RecorderState& state, const char* logFileName);

#endif
