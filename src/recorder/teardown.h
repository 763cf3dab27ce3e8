#ifndef ZELQMIDI_RECORDER_TEARDOWN_H
#define ZELQMIDI_RECORDER_TEARDOWN_H

#include "recorder/recorder_state.h"

// The teardown after a failure, before its message is shown: the log closed,
// both track files closed and removed. Nothing else changes until the next setup.
void TearDownRecording(RecorderState& state);

#endif
