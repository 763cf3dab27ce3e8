// The stop requests on Windows come from the console: Ctrl-C and Ctrl-Break
// count as SIGINT, a closed console window as a hangup (SIGHUP), a logoff or
// shutdown as SIGTERM. The console calls the handler on a thread of its own;
// the first request is noted and the blocking read of the thread that
// installed the handlers is cut short, so the command finishes what it holds.
// A second Ctrl-C insists: the forced-stop message, the private working
// directory removed, the process ended at once with 128 + 2.
#include "tools/zelqmidi/system/stop_signals.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace {

constexpr std::size_t kForcedMessageRoom = 1024;  // bytes, line end included
constexpr LONG kInterrupt = SIGINT;
constexpr LONG kTerminate = SIGTERM;
constexpr LONG kHangup = 1;  // SIGHUP's number, which Windows lacks
// A read may begin just after the request: the cancel is repeated meanwhile.
constexpr int kCancelAttempts = 20;
constexpr DWORD kCancelPauseMs = 50;
// After a closed window, a logoff or a shutdown the process is ended once the
// handler returns; it waits so the command can write its file first.
constexpr DWORD kEndingGraceMs = 10000;

volatile LONG g_stopSignal = 0;
HANDLE g_readingThread = nullptr;

// Two copies of the forced-stop message, as on POSIX: a new text goes into
// the one the handler is not reading.
char g_forcedMessages[2][kForcedMessageRoom];
std::size_t g_forcedMessageSizes[2] = {0, 0};
volatile LONG g_forcedMessage = -1;  // the copy to write, or -1: none
std::atomic<void (*)()> g_forcedStopCleanup{nullptr};

void WriteForcedStopMessage() {
  const LONG chosen = g_forcedMessage;
  if (chosen < 0) return;
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  const char* text = g_forcedMessages[chosen];
  DWORD left = static_cast<DWORD>(g_forcedMessageSizes[chosen]);
  while (left > 0) {
    DWORD written = 0;
    if (WriteFile(error, text, left, &written, nullptr) == 0 || written == 0) return;
    text += written;
    left -= written;
  }
}

void CancelBlockingRead() {
  if (g_readingThread == nullptr) return;
  for (int attempt = 0; attempt < kCancelAttempts && g_stopSignal != 0; ++attempt) {
    (void)CancelSynchronousIo(g_readingThread);
    Sleep(kCancelPauseMs);
  }
}

BOOL WINAPI HandleConsoleEvent(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  const LONG request = interrupt ? kInterrupt : event == CTRL_CLOSE_EVENT ? kHangup : kTerminate;
  if (InterlockedCompareExchange(&g_stopSignal, request, 0) == 0) {
    CancelBlockingRead();
    if (!interrupt) Sleep(kEndingGraceMs);
    return TRUE;
  }
  if (!interrupt) {
    Sleep(kEndingGraceMs);  // the system ends the process; it never insists
    return TRUE;
  }
  WriteForcedStopMessage();
  if (void (*cleanup)() = g_forcedStopCleanup.load()) cleanup();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + kInterrupt));
  return TRUE;
}

}  // namespace

void InstallStopHandlers() {
  if (g_readingThread == nullptr) {
    (void)DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_readingThread, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
  }
  SetConsoleCtrlHandler(HandleConsoleEvent, TRUE);
}

int StopSignal() { return static_cast<int>(g_stopSignal); }

int StopExitStatus() { return 128 + static_cast<int>(g_stopSignal); }

void SetForcedStopMessage(const std::string& text) {
  if (text.empty()) {
    g_forcedMessage = -1;
    return;
  }
  const LONG spare = g_forcedMessage == 0 ? 1 : 0;
  const std::size_t size = std::min(text.size(), kForcedMessageRoom - 1);
  std::memcpy(g_forcedMessages[spare], text.data(), size);
  g_forcedMessages[spare][size] = '\n';
  g_forcedMessageSizes[spare] = size + 1;
  InterlockedExchange(&g_forcedMessage, spare);
}

void SetForcedStopCleanup(void (*cleanup)()) { g_forcedStopCleanup.store(cleanup); }

void SendStopRequest(int) {}
