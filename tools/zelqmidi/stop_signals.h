// SIGINT and SIGTERM as a request to stop the running command cleanly.
//
// The first signal is only noted: a blocking read or wait returns EINTR (the
// handlers are installed without SA_RESTART), and the command finishes what it
// holds (a recording is still written) before it ends. A second signal is
// taken as insistence: the private working directory is removed and the
// process ends at once by that signal.
#ifndef ZELQMIDI_TOOLS_STOP_SIGNALS_H
#define ZELQMIDI_TOOLS_STOP_SIGNALS_H

#include <signal.h>

// Installs the handlers for SIGINT and SIGTERM.
void InstallStopHandlers();

// 0, or the signal that asked to stop.
int StopSignal();

// The set {SIGINT, SIGTERM}, for callers that block them outside a ppoll.
sigset_t StopSignalSet();

// The exit status of a command that a stop signal ended early: 128 + signal.
int StopExitStatus();

#endif
