#include "midi/recorder_state.h"

// Zero-initialised at load, with its streams constructed closed.
RecorderState g_recorder{};
