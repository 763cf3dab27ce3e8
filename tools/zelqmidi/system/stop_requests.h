// What the stop handlers of every system share (stop_signals.cpp): which
// request came first, and what a forced stop writes and removes. Each of
// these may be called from a signal handler: they touch only lock-free
// atomics and memory prepared in advance.
#ifndef ZELQMIDI_TOOLS_SYSTEM_STOP_REQUESTS_H
#define ZELQMIDI_TOOLS_SYSTEM_STOP_REQUESTS_H

#include <cstddef>

// Notes `signalNumber` as the request to stop; false when one came before.
bool NoteFirstStopRequest(int signalNumber);

// Before the process ends at once: writes the forced-stop message and runs
// the cleanup set by SetForcedStopCleanup.
void RunForcedStop();

// Writes what it can of `text` to standard error, from a handler; the one
// system call a forced stop needs (stop_signals_posix.cpp, _windows.cpp).
void WriteStandardErrorFromHandler(const char* text, std::size_t size);

#endif
