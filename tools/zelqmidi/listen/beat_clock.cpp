#include "tools/zelqmidi/listen/beat_clock.h"

#include <algorithm>
#include <cmath>

namespace {

using Point = std::pair<double, double>;

// The segment of `points` (by its first index) that holds `value` in the
// coordinate `Of`, or the first or last one beyond the ends.
template <typename Of>
std::size_t SegmentOf(const std::vector<Point>& points, double value, Of of) {
  const auto after = std::upper_bound(points.begin(), points.end(), value,
                                      [&of](double v, const Point& p) { return v < of(p); });
  const std::size_t index = after == points.begin() ? 0 : static_cast<std::size_t>(after - points.begin()) - 1;
  return std::min(index, points.size() - 2);
}

}  // namespace

BeatClock::BeatClock(const std::vector<double>& beatsAudioCs, double beatCs) : m_beatCs(beatCs) {
  for (std::size_t k = 0; k < beatsAudioCs.size(); ++k) {
    m_points.emplace_back(beatsAudioCs[k], static_cast<double>(k) * beatCs);
  }
}

BeatClock BeatClock::AlignedAtFirstNote(double beatCs, bool follow) {
  BeatClock clock;
  clock.m_beatCs = beatCs;
  clock.m_waiting = true;
  clock.m_follow = follow;
  return clock;
}

void BeatClock::AlignTo(double audioCs) {
  if (!m_waiting) return;
  m_waiting = false;
  // The beat at or after the note: host time moves later, never earlier,
  // so no line already stamped comes after the note's.
  const double shiftCs = std::ceil(audioCs / m_beatCs) * m_beatCs - audioCs;
  m_points = {{-shiftCs, 0.0}, {m_beatCs - shiftCs, m_beatCs}};
  m_pace = 1.0;
}

void BeatClock::Follow(double noteCs, double nowCs) {
  if (!m_follow || m_waiting || IsIdentity()) return;
  const double gridCs = m_beatCs / m_live.gridPerBeat;
  const double noteHost = HostOf(noteCs);
  // Positive: the note came before its grid point, the player is ahead.
  const double aheadCs = std::round(noteHost / gridCs) * gridCs - noteHost;
  const Point now{nowCs, HostOf(nowCs)};
  const double beatAudioCs = m_beatCs / m_pace;
  m_pace *= 1.0 + m_live.paceShare * aheadCs / m_beatCs;
  // What lies after the present is drawn again: the correction over the
  // next beat, then the new pace.
  while (m_points.size() > 1 && m_points.back().first > nowCs) m_points.pop_back();
  if (m_points.back().first < nowCs) m_points.push_back(now);
  const Point corrected{nowCs + beatAudioCs, now.second + m_beatCs + m_live.phaseShare * aheadCs};
  m_points.push_back(corrected);
  m_points.emplace_back(corrected.first + beatAudioCs, corrected.second + beatAudioCs * m_pace);
}

double BeatClock::HostOf(double audioCs) const {
  if (IsIdentity()) return audioCs;
  const std::size_t k = SegmentOf(m_points, audioCs, [](const Point& p) { return p.first; });
  const Point& a = m_points[k];
  const Point& b = m_points[k + 1];
  return a.second + (audioCs - a.first) * (b.second - a.second) / (b.first - a.first);
}

double BeatClock::AudioOf(double hostCs) const {
  if (IsIdentity()) return hostCs;
  const std::size_t k = SegmentOf(m_points, hostCs, [](const Point& p) { return p.second; });
  const Point& a = m_points[k];
  const Point& b = m_points[k + 1];
  return a.first + (hostCs - a.second) * (b.first - a.first) / (b.second - a.second);
}
