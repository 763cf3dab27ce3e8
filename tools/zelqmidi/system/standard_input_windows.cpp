#include "tools/zelqmidi/system/standard_input.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

#include "tools/zelqmidi/system/stop_signals.h"

// A stop request arrives on the console's own thread, which cancels the read
// this thread is blocked in (see stop_signals_windows.cpp).
struct StandardInput::State {
  HANDLE input = INVALID_HANDLE_VALUE;
  DWORD type = FILE_TYPE_UNKNOWN;
  DWORD error = 0;
};

namespace {
constexpr DWORD kMostBytesPerRead = 1u << 20;

DWORD ChunkOf(std::size_t size) { return size > kMostBytesPerRead ? kMostBytesPerRead : static_cast<DWORD>(size); }
}  // namespace

StandardInput::StandardInput() : m_state(std::make_unique<State>()) {
  m_state->input = GetStdHandle(STD_INPUT_HANDLE);
  m_state->type = GetFileType(m_state->input);
}

StandardInput::~StandardInput() = default;

std::int64_t StandardInput::Read(char* buffer, std::size_t size) {
  for (;;) {
    if (StopSignal() != 0) return kStopped;
    DWORD got = 0;
    if (ReadFile(m_state->input, buffer, ChunkOf(size), &got, nullptr) == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the writer has gone
      if (error == ERROR_OPERATION_ABORTED) continue;                         // cut short by a stop request
      m_state->error = error;
      return kFailed;
    }
    // Ctrl-C at a console ends its read with nothing read, like an end.
    if (got == 0 && StopSignal() != 0) return kStopped;
    return got;
  }
}

std::int64_t StandardInput::ReadWaiting(char* buffer, std::size_t size) {
  DWORD waiting = 0;
  if (m_state->type == FILE_TYPE_PIPE) {
    if (PeekNamedPipe(m_state->input, nullptr, 0, nullptr, &waiting, nullptr) == 0) {
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : kStopped;
    }
    if (waiting == 0) return kStopped;
  } else if (m_state->type != FILE_TYPE_DISK) {
    return kStopped;  // a console: what is typed after Ctrl-C is not waited for
  } else {
    waiting = ChunkOf(size);
  }
  DWORD got = 0;
  if (ReadFile(m_state->input, buffer, waiting < ChunkOf(size) ? waiting : ChunkOf(size), &got, nullptr) == 0) {
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : kStopped;
  }
  return got;
}

void StandardInput::LetStopRequestsIn() {}  // a request is noted the moment it comes

std::string StandardInput::ErrorText() const {
  char text[256];
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, m_state->error, 0, text,
                     sizeof text, nullptr) == 0) {
    std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(m_state->error));
  }
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}
