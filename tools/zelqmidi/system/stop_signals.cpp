// The stop requests as every system keeps them; the handlers that receive
// them are in stop_signals_posix.cpp and stop_signals_windows.cpp.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "tools/zelqmidi/system/stop_requests.h"
#include "tools/zelqmidi/system/stop_signals.h"

namespace {

constexpr std::size_t kForcedMessageRoom = 1024;  // bytes, line end included

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch only lock-free atomics");

std::atomic<int> g_stopSignal{0};

// Two copies of the forced-stop message: a new text goes into the one the
// handler is not reading, then becomes the one it reads, so a signal during
// the change still finds a whole line.
char g_forcedMessages[2][kForcedMessageRoom];
std::size_t g_forcedMessageSizes[2] = {0, 0};
std::atomic<int> g_forcedMessage{-1};  // the copy to write, or -1: none
std::atomic<void (*)()> g_forcedStopCleanup{nullptr};

}  // namespace

int StopSignal() { return g_stopSignal.load(); }

int StopExitStatus() { return 128 + g_stopSignal.load(); }

void SetForcedStopMessage(const std::string& text) {
  if (text.empty()) {
    g_forcedMessage.store(-1);
    return;
  }
  const int spare = g_forcedMessage.load() == 0 ? 1 : 0;
  const std::size_t size = std::min(text.size(), kForcedMessageRoom - 1);
  std::memcpy(g_forcedMessages[spare], text.data(), size);
  g_forcedMessages[spare][size] = '\n';
  g_forcedMessageSizes[spare] = size + 1;
  g_forcedMessage.store(spare);
}

void SetForcedStopCleanup(void (*cleanup)()) { g_forcedStopCleanup.store(cleanup); }

bool NoteFirstStopRequest(int signalNumber) {
  int none = 0;
  return g_stopSignal.compare_exchange_strong(none, signalNumber);
}

void RunForcedStop() {
  const int chosen = g_forcedMessage.load();
  if (chosen >= 0) WriteStandardErrorFromHandler(g_forcedMessages[chosen], g_forcedMessageSizes[chosen]);
  if (void (*cleanup)() = g_forcedStopCleanup.load()) cleanup();
}
