// Standard input for a command that reads until the end of input or a stop
// request (Ctrl-C, SIGTERM, a hangup; see stop_signals.h): a waiting read
// that a stop request cuts short, and a read of only what is waiting already.
// One implementation per system (standard_input_posix.cpp, _windows.cpp).
#ifndef ZELQMIDI_TOOLS_SYSTEM_STANDARD_INPUT_H
#define ZELQMIDI_TOOLS_SYSTEM_STANDARD_INPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class StandardInput {
 public:
  static constexpr std::int64_t kFailed = -1;   // a read error: ErrorText() says which
  static constexpr std::int64_t kStopped = -2;  // a stop request came first, or nothing is waiting

  // After InstallStopHandlers(). While it lives, a stop request reaches the
  // command only inside Read() and LetStopRequestsIn().
  StandardInput();
  ~StandardInput();
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

  // Waits for input: the bytes read (at most `size`), 0 at the end of input,
  // kStopped when a stop request came before any byte, kFailed on an error.
  std::int64_t Read(char* buffer, std::size_t size);
  // Reads only what is waiting already: the bytes read, 0 at the end of
  // input, kStopped when nothing is waiting, kFailed on an error.
  std::int64_t ReadWaiting(char* buffer, std::size_t size);
  // While input is always ready a read never waits; a stop request that came
  // meanwhile takes effect here.
  void LetStopRequestsIn();

  std::string ErrorText() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

#endif
