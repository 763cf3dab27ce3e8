// The library's grid and time window at one tempo, as the host sees them: a
// host that knows the tempo chooses the time stamps of its lines so that
// every line is accepted and lands on the grid point it means, also where a
// grid step is not a whole number of centiseconds (9.375 cs at tempo 80).
#ifndef ZELQMIDI_TOOLS_LISTEN_GRID_TIMING_H
#define ZELQMIDI_TOOLS_LISTEN_GRID_TIMING_H

#include <cstdint>

class GridTiming {
 public:
  explicit GridTiming(int tempo);

  // One grid step (and one time window) in centiseconds.
  double stepCs() const { return m_windowCs; }
  // The grid point on which a line stamped `stampCs` is placed when it is
  // judged under its own time: its tick count rounded to the nearest grid
  // point, halves upward.
  std::int64_t GridPointOf(std::int64_t stampCs) const;
  // The grid point nearest to a time in centiseconds (not necessarily a
  // whole number), halves upward.
  std::int64_t NearestGridPoint(double timeCs) const;
  // The earliest stamp that is placed on `gridPoint`.
  std::int64_t FirstStampOf(std::int64_t gridPoint) const;
  // The earliest stamp at least one time window after `previousStampCs`,
  // so that a line carrying it is accepted, not held.
  std::int64_t FirstAcceptedAfter(std::int64_t previousStampCs) const;
  // The stamp for a line meant for `gridPoint` after a line at
  // `previousStampCs`: accepted and placed on that grid point; -1 when no
  // stamp is both.
  std::int64_t StampFor(std::int64_t gridPoint, std::int64_t previousStampCs) const;

 private:
  std::int64_t TicksOf(std::int64_t stampCs) const;

  float m_csPerTick;  // as the library stores it
  int m_quantum;      // grid step in ticks
  double m_windowCs;  // m_quantum * m_csPerTick, formed exactly
};

#endif
