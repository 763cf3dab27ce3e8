#ifndef ZELQMIDI_RECORDER_RECORDING_SETUP_H
#define ZELQMIDI_RECORDER_RECORDING_SETUP_H

#include "recorder/recorder_state.h"

constexpr int kMinTempo = 4;    // quarters per minute: below, the tempo event overflows
constexpr int kMaxTempo = 960;  // above, a day of ticks no longer fits a delta

// Resets the recording, checks the settings, derives the timing values,
// opens the track files and writes the conductor track and the program
// change. kStatusRecordingOpen when the recording is open; otherwise
// kStatusInvalidTempo, kStatusInvalidCutOff, kStatusInvalidTimeSignature,
// kStatusInvalidKeySignature, kStatusInvalidInstrument (nothing opened) or
// kStatusCannotOpenTrack.
// Reads the settings that take effect at start; with flats it rewrites
// m_nAccidentals.
int BeginRecording(RecorderState& state);

#endif
