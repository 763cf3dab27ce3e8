#include "recorder/quantiser.h"

std::int32_t ComputeDeltaTicks(RecorderState& state, std::int32_t time) {
  const auto ticks = static_cast<std::int32_t>(static_cast<double>(time) / static_cast<double>(state.m_fCsPerTick));
  std::int32_t delta = ticks - state.m_nTotalTicks;
  if (delta <= 0) return 0;
  // The total is always on the grid, so rounding the step lands the event on
  // the grid point nearest to its own tick: errors never add up.
  delta = (state.m_nQuantum / 2 + delta) / state.m_nQuantum * state.m_nQuantum;
  state.m_nTotalTicks += delta;
  return delta;
}
