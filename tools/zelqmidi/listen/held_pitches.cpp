/*
 * Keeps a run of the latest confident readings and takes its median as the current pitch once all
 * of them lie close to it.
 */
#include "tools/zelqmidi/listen/held_pitches.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/zelqmidi/listen/pitch_units.h"

void HeldPitches::Take(std::optional<double> cents, double confidence) {
  ++m_stepsSinceChange;
  // Negated so that a NaN confidence also breaks the run.
  if (!cents || !(confidence >= kHeldConfidence)) {
    m_recent.clear();
    return;
  }
  m_recent.push_back(*cents);
  if (m_recent.size() > kHeldReadings) m_recent.pop_front();
  if (m_recent.size() < kHeldReadings) return;
  std::vector<double> sorted(m_recent.begin(), m_recent.end());
  std::sort(sorted.begin(), sorted.end());
  const double median = MedianOfSorted(sorted.data(), sorted.size());
  if (median - sorted.front() > kHeldSpreadCents || sorted.back() - median > kHeldSpreadCents) return;
  if (!m_current || std::fabs(median - *m_current) > kOtherNoteCents) {
    m_previous = m_current;
    m_stepsSinceChange = 0;
  }
  // Replaced within the same note too, so a slow drift is measured from the latest median.
  m_current = median;
}
