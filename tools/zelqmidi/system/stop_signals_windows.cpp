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

#include <csignal>

#include "tools/zelqmidi/system/retry.h"
#include "tools/zelqmidi/system/stop_requests.h"

namespace {

constexpr LONG kInterrupt = SIGINT;
constexpr LONG kTerminate = SIGTERM;
constexpr LONG kHangup = 1;  // SIGHUP's number, which Windows lacks
// A read may begin just after the request: the cancel is repeated meanwhile.
constexpr int kCancelAttempts = 20;
constexpr DWORD kCancelPauseMs = 50;
// After a closed window, a logoff or a shutdown the process is ended once the
// handler returns; it waits so the command can write its file first.
constexpr DWORD kEndingGraceMs = 10000;

HANDLE g_readingThread = nullptr;

void CancelBlockingRead() {
  if (g_readingThread == nullptr) return;
  for (int attempt = 0; attempt < kCancelAttempts && StopSignal() != 0; ++attempt) {
    (void)CancelSynchronousIo(g_readingThread);
    Sleep(kCancelPauseMs);
  }
}

BOOL WINAPI HandleConsoleEvent(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  const LONG request = interrupt ? kInterrupt : event == CTRL_CLOSE_EVENT ? kHangup : kTerminate;
  if (NoteFirstStopRequest(static_cast<int>(request))) {
    CancelBlockingRead();
    if (!interrupt) Sleep(kEndingGraceMs);
    return TRUE;
  }
  if (!interrupt) {
    Sleep(kEndingGraceMs);  // the system ends the process; it never insists
    return TRUE;
  }
  RunForcedStop();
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

void WriteStandardErrorFromHandler(const char* text, std::size_t size) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  (void)TransferWhole(size, [&](std::size_t done, std::size_t left) -> std::int64_t {
    DWORD written = 0;
    return WriteFile(error, text + done, static_cast<DWORD>(left), &written, nullptr) != 0 ? written : -1;
  });
}

void SendStopRequest(int) {}  // Windows has no such request
