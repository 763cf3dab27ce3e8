// The take's progress on a terminal.
#ifndef ZELQMIDI_TOOLS_COMMANDS_LISTEN_PROGRESS_H
#define ZELQMIDI_TOOLS_COMMANDS_LISTEN_PROGRESS_H

#include <chrono>
#include <cstdint>

// Elapsed audio time and notes so far, on one line of a terminal: "00:00:12
// of 00:01:30 (13%)" for a file, whose length is known, "00:00:12 of audio"
// for a stream. Shown only on a terminal, and not with --quiet.
class Progress {
 public:
  explicit Progress(std::int64_t totalCs);
  void Update(std::int64_t centiseconds, int notes, bool force = false);
  void Clear();

 private:
  bool m_shown;
  std::int64_t m_totalCs;  // 0 or less: unknown
  bool m_drawn = false;
  std::chrono::steady_clock::time_point m_last{};
};

#endif
