/*
 * Releases the log and discards the temporary tracks of a failed recording.
 */
#include "recorder/teardown.h"

void TearDownRecording(RecorderState& state) {
  state.m_logFile.Close();
  CloseAndRemoveTrackFiles(state);
}
