/*
 * Keeps the first signal's number in one flag, which the query functions read and nothing here
 * resets.
 */
#include "zelqmidi/stop_signals.h"

#include "zelqmidi/work_directory.h"

namespace {

volatile sig_atomic_t g_stopSignal = 0;

void HandleStopSignal(int signalNumber) {
  if (g_stopSignal == 0) {
    g_stopSignal = signalNumber;
    return;
  }
  RemoveEnteredWorkDirectoryFromSignal();
  // The default action must be restored before raising; the signal is blocked while its handler
  // runs, so it ends the process on return.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = HandleStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns EINTR
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return g_stopSignal; }

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// SIGINT (2) gives 130, SIGTERM (15) gives 143; meaningful only once a signal is noted.
int StopExitStatus() { return 128 + g_stopSignal; }
