#include "tools/zelqmidi/system/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// The signal one process of the command sends another to ask it to stop.
constexpr int kStopRequestSignal = SIGUSR1;

constexpr std::size_t kForcedMessageRoom = 1024;  // bytes, line end included

volatile sig_atomic_t g_stopSignal = 0;

// Two copies of the forced-stop message: a new text goes into the one the
// handler is not reading, then becomes the one it reads, so a signal during
// the change still finds a whole line.
char g_forcedMessages[2][kForcedMessageRoom];
std::size_t g_forcedMessageSizes[2] = {0, 0};
volatile sig_atomic_t g_forcedMessage = -1;  // the copy to write, or -1: none
std::atomic<void (*)()> g_forcedStopCleanup{nullptr};

void WriteForcedStopMessage() {
  const int chosen = g_forcedMessage;
  if (chosen < 0) return;
  const char* text = g_forcedMessages[chosen];
  std::size_t left = g_forcedMessageSizes[chosen];
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written <= 0) return;  // a closed terminal: nobody to tell
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

void HandleStopSignal(int signalNumber) {
  if (g_stopSignal == 0) {
    g_stopSignal = signalNumber;
    return;
  }
  if (signalNumber == SIGHUP || signalNumber == kStopRequestSignal) return;
  WriteForcedStopMessage();
  if (void (*cleanup)() = g_forcedStopCleanup.load()) cleanup();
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

int StopSignal() { return g_stopSignal; }

int StopExitStatus() { return 128 + g_stopSignal; }

void SetForcedStopMessage(const std::string& text) {
  if (text.empty()) {
    g_forcedMessage = -1;
    return;
  }
  const int spare = g_forcedMessage == 0 ? 1 : 0;
  const std::size_t size = std::min(text.size(), kForcedMessageRoom - 1);
  std::memcpy(g_forcedMessages[spare], text.data(), size);
  g_forcedMessages[spare][size] = '\n';
  g_forcedMessageSizes[spare] = size + 1;
  g_forcedMessage = spare;
}

void SetForcedStopCleanup(void (*cleanup)()) { g_forcedStopCleanup.store(cleanup); }

void SendStopRequest(int processId) { kill(static_cast<pid_t>(processId), kStopRequestSignal); }
