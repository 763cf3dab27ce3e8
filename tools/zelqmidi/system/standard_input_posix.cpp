#include "tools/zelqmidi/system/standard_input.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/zelqmidi/system/stop_signals.h"

// The stop signals are blocked everywhere but inside the wait of Read(), so
// one that comes between the check for a stop and the wait still ends the
// wait (ppoll lets it in atomically).
struct StandardInput::State {
  sigset_t previousMask{};
  sigset_t pollMask{};  // the previous mask without the stop signals
  int error = 0;
};

StandardInput::StandardInput() : m_state(std::make_unique<State>()) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int stop : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, stop);
  sigprocmask(SIG_BLOCK, &stopSignals, &m_state->previousMask);
  m_state->pollMask = m_state->previousMask;
  for (int stop : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&m_state->pollMask, stop);
}

StandardInput::~StandardInput() { sigprocmask(SIG_SETMASK, &m_state->previousMask, nullptr); }

std::int64_t StandardInput::Read(char* buffer, std::size_t size) {
  for (;;) {
    if (StopSignal() != 0) return kStopped;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (ppoll(&input, 1, nullptr, &m_state->pollMask) < 0) {
      if (errno == EINTR) continue;
      m_state->error = errno;
      return kFailed;
    }
    const ssize_t got = read(STDIN_FILENO, buffer, size);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      m_state->error = errno;
      return kFailed;
    }
    return got;
  }
}

std::int64_t StandardInput::ReadWaiting(char* buffer, std::size_t size) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0 || (input.revents & (POLLIN | POLLHUP)) == 0) return kStopped;
  const ssize_t got = read(STDIN_FILENO, buffer, size);
  return got < 0 ? kStopped : got;
}

void StandardInput::LetStopRequestsIn() {
  sigset_t blocked;
  sigprocmask(SIG_SETMASK, &m_state->pollMask, &blocked);
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
}

std::string StandardInput::ErrorText() const { return std::strerror(m_state->error); }
