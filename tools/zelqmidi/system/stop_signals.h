// SIGINT, SIGTERM and SIGHUP as a request to stop the running command cleanly.
//
// The first signal is only noted: a blocking read or wait returns EINTR (the
// handlers are installed without SA_RESTART), and the command finishes what it
// holds (a recording is still written) before it ends. A hangup (a closed
// terminal, a dropped ssh session) counts as such a request too, so the take
// is not lost with the terminal; it often comes twice (from the terminal and
// again from the shell), so a hangup never insists. A second SIGINT or
// SIGTERM is taken as insistence: the forced-stop message is written, the
// private working directory is removed and the process ends at once by that
// signal. A hangup that is ignored when the command starts (nohup) stays
// ignored. On Windows the console's events stand for the signals: Ctrl-C
// and Ctrl-Break for SIGINT, a closed window for SIGHUP, a logoff or a
// shutdown for SIGTERM (stop_signals_windows.cpp).
#ifndef ZELQMIDI_TOOLS_SYSTEM_STOP_SIGNALS_H
#define ZELQMIDI_TOOLS_SYSTEM_STOP_SIGNALS_H

#include <string>

// Installs the handlers for SIGINT, SIGTERM and SIGHUP, and for the stop
// request one process of the command sends another (SendStopRequest).
void InstallStopHandlers();

// 0, or the signal that asked to stop.
int StopSignal();

// The exit status of a command that a stop signal ended early: 128 + signal.
int StopExitStatus();

// The line written to standard error when a second signal ends the process at
// once, without its line end; empty: nothing is written. It is copied now,
// because the handler may only write(2) what is ready; a text longer than the
// room kept for it is cut.
void SetForcedStopMessage(const std::string& text);

// What a second signal does before the process ends (removing the private
// working directories): a function that makes only calls a signal handler
// may make. Null: nothing.
void SetForcedStopCleanup(void (*cleanup)());

// Asks the process `processId` (a worker of this command) to stop as a first
// stop signal would: the request is only noted and never insists, so a
// worker that has its own Ctrl-C already is not stopped at once by it.
// Windows has no such request: nothing happens.
void SendStopRequest(int processId);

#endif
