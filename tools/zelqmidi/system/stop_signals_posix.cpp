#include "tools/zelqmidi/system/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include "tools/zelqmidi/system/retry.h"
#include "tools/zelqmidi/system/stop_requests.h"

namespace {

// The signal one process of the command sends another to ask it to stop.
constexpr int kStopRequestSignal = SIGUSR1;

void HandleStopSignal(int signalNumber) {
  if (NoteFirstStopRequest(signalNumber)) return;
  if (signalNumber == SIGHUP || signalNumber == kStopRequestSignal) return;
  RunForcedStop();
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
  sigaction(kStopRequestSignal, &action, nullptr);
  struct sigaction hangup {};
  if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) {
    sigaction(SIGHUP, &action, nullptr);
  }
}

void WriteStandardErrorFromHandler(const char* text, std::size_t size) {
  // A closed terminal ends the write: nobody to tell.
  (void)TransferWhole(size,
                      [&](std::size_t done, std::size_t left) { return write(STDERR_FILENO, text + done, left); });
}

void SendStopRequest(int processId) { kill(static_cast<pid_t>(processId), kStopRequestSignal); }
