// The two ways a system call can come back early without failing, handled in
// one place: cut short by a signal (EINTR: the stop handlers are installed
// without SA_RESTART, so every blocking call of the command sees it), and a
// transfer of fewer bytes than asked (pipes, terminals, a disk nearly full).
#ifndef ZELQMIDI_TOOLS_SYSTEM_RETRY_H
#define ZELQMIDI_TOOLS_SYSTEM_RETRY_H

#include <cerrno>
#include <cstddef>
#include <cstdint>

// Repeats `call` while a signal cuts it short, unless `stop()` then says the
// wait is over: the call's last result (negative on failure, errno set;
// EINTR when stopped).
template <class Call, class Stop>
auto RetryInterrupted(Call call, Stop stop) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    if (stop()) {
      errno = EINTR;  // whatever `stop` did meanwhile
      return result;
    }
  }
}

template <class Call>
auto RetryInterrupted(Call call) {
  return RetryInterrupted(call, [] { return false; });
}

// What a whole transfer came to: every byte moved, or where and why it ended.
struct Transfer {
  std::size_t bytes = 0;  // moved before the end
  int error = 0;          // the system's error number, 0: none (an end, or whole)
  bool ended = false;     // the other side had no more (a read's end of file)
};

// Moves `size` bytes by repeated calls of `move(offset, left)`, which moves
// at most `left` bytes at `offset` into the transfer and returns the number
// moved, 0 at an end, or a negative number with errno set. A signal that cuts
// a call short repeats it.
template <class Move>
Transfer TransferWhole(std::size_t size, Move move) {
  Transfer transfer;
  while (transfer.bytes < size) {
    const std::int64_t moved = RetryInterrupted([&] {
      return static_cast<std::int64_t>(move(transfer.bytes, size - transfer.bytes));
    });
    if (moved < 0) {
      transfer.error = errno;
      break;
    }
    if (moved == 0) {
      transfer.ended = true;
      break;
    }
    transfer.bytes += static_cast<std::size_t>(moved);
  }
  return transfer;
}

#endif
