/*
 * Converts between centisecond stamps and grid points, going through ticks truncated to whole
 * numbers as GridPointOf does. StampFor joins the two limits on a line: the first stamp that lands
 * on its grid point and the first one a full window after the previous line. The object is fixed
 * once constructed, so calls may come in any order.
 */
#include "tools/zelqmidi/listen/grid_timing.h"

#include <cmath>

namespace {

constexpr int kTicksPerQuarter = 192;
constexpr double kMicrosecondsPerCentisecond = 10000.0;

// The grid step in ticks that the library chooses for a tempo.
int QuantumFor(int tempo) { return tempo <= 90 ? 24 : tempo <= 180 ? 48 : 96; }

}  // namespace

// At tempo 100 a quarter is 60 cs, a tick 0.3125 cs and the step 48 ticks, or 15 cs. A tempo of 0
// or less is timed as 1, which avoids dividing by zero.
GridTiming::GridTiming(int tempo) : m_quantum(QuantumFor(tempo)) {
  const std::int64_t microsecondsPerQuarter = tempo > 0 ? 60000000 / tempo : 60000000;
  m_csPerTick = static_cast<float>(static_cast<double>(microsecondsPerQuarter) / kMicrosecondsPerCentisecond /
                                   kTicksPerQuarter);
  m_windowCs = m_quantum * static_cast<double>(m_csPerTick);
}

std::int64_t GridTiming::TicksOf(std::int64_t stampCs) const {
  return static_cast<std::int64_t>(static_cast<double>(stampCs) / static_cast<double>(m_csPerTick));
}

std::int64_t GridTiming::GridPointOf(std::int64_t stampCs) const {
  return (TicksOf(stampCs) + m_quantum / 2) / m_quantum;
}

std::int64_t GridTiming::NearestGridPoint(double timeCs) const {
  // Written negated so that NaN also gives 0 and never reaches the cast.
  if (!(timeCs > 0.0)) return 0;
  return static_cast<std::int64_t>(std::floor(timeCs / m_windowCs + 0.5));
}

std::int64_t GridTiming::FirstStampOf(std::int64_t gridPoint) const {
  if (gridPoint <= 0) return 0;
  // Near the boundary half a step before the grid point, then exact.
  auto stamp = static_cast<std::int64_t>(std::floor((gridPoint - 0.5) * m_windowCs)) - 1;
  if (stamp < 0) stamp = 0;
  while (GridPointOf(stamp) < gridPoint) ++stamp;
  while (stamp > 0 && GridPointOf(stamp - 1) >= gridPoint) --stamp;
  return stamp;
}

std::int64_t GridTiming::FirstAcceptedAfter(std::int64_t previousStampCs) const {
  auto stamp = previousStampCs + static_cast<std::int64_t>(std::floor(m_windowCs)) - 1;
  // The library holds a line while the window is greater than its distance.
  while (m_windowCs > static_cast<double>(stamp - previousStampCs)) ++stamp;
  return stamp;
}

// At tempo 100, grid point 1 begins at stamp 8. After a line at 0 the window asks for 15, still on
// point 1, so 15 is used; after a line at 8 it asks for 23, which is already point 2, so the
// result is -1.
std::int64_t GridTiming::StampFor(std::int64_t gridPoint, std::int64_t previousStampCs) const {
  std::int64_t stamp = FirstStampOf(gridPoint);
  const std::int64_t accepted = FirstAcceptedAfter(previousStampCs);
  if (accepted > stamp) stamp = accepted;
  return GridPointOf(stamp) == gridPoint ? stamp : -1;
}
