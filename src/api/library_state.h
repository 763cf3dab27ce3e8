// What the exported functions share and what only the library's own tests,
// fuzz targets and benchmarks reach: the one recorder of the process, the
// settings' load values and the error report.
#ifndef ZELQMIDI_API_LIBRARY_STATE_H
#define ZELQMIDI_API_LIBRARY_STATE_H

#include "recorder/recorder_state.h"

// The recorder of the process, zero at load with its files closed.
extern RecorderState g_recorder;

// Puts the eleven settings back to their load values. Not exported: a host
// writes the settings itself.
void RestoreDefaultSettings();

// Tears the running recording down (log closed, track files closed and
// removed) and then shows the message of the code with the current line.
void ReportError(int code);

#endif
