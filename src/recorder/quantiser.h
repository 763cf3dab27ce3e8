#ifndef ZELQMIDI_RECORDER_QUANTISER_H
#define ZELQMIDI_RECORDER_QUANTISER_H

#include <cstdint>

#include "recorder/recorder_state.h"

// Turns a reported time in centiseconds into the delta, in ticks, from the
// last note-track event to the grid point nearest to that time (halves
// upward), and advances the total by it. 0 when that point is not later.
std::int32_t ComputeDeltaTicks(RecorderState& state, std::int32_t time);

#endif
