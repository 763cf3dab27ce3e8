#include "tools/zelqmidi/listen/beat_clock.h"

#include <algorithm>
#include <cmath>
#include <utility>

BeatClock::BeatClock(std::vector<double> beatsAudioCs, double beatCs)
    : m_beatsAudioCs(std::move(beatsAudioCs)), m_beatCs(beatCs) {}

BeatClock BeatClock::AlignedAtFirstNote(double beatCs) {
  BeatClock clock;
  clock.m_beatCs = beatCs;
  clock.m_waiting = true;
  return clock;
}

void BeatClock::AlignTo(double audioCs) {
  if (!m_waiting) return;
  m_waiting = false;
  // The beat at or after the note: host time moves later, never earlier,
  // so no line already stamped comes after the note's.
  const double shiftCs = std::ceil(audioCs / m_beatCs) * m_beatCs - audioCs;
  m_beatsAudioCs = {-shiftCs, m_beatCs - shiftCs};
}

double BeatClock::HostOf(double audioCs) const {
  if (m_beatsAudioCs.empty()) return audioCs;
  const auto& beats = m_beatsAudioCs;
  const auto after = std::upper_bound(beats.begin(), beats.end(), audioCs);
  // The segment that holds the time, or the first or last one beyond the ends.
  std::size_t k = after == beats.begin() ? 0 : static_cast<std::size_t>(after - beats.begin()) - 1;
  k = std::min(k, beats.size() - 2);
  const double fraction = (audioCs - beats[k]) / (beats[k + 1] - beats[k]);
  return (static_cast<double>(k) + fraction) * m_beatCs;
}

double BeatClock::AudioOf(double hostCs) const {
  if (m_beatsAudioCs.empty()) return hostCs;
  const auto& beats = m_beatsAudioCs;
  const double beat = hostCs / m_beatCs;
  const double last = static_cast<double>(beats.size() - 2);
  const double k = std::clamp(std::floor(beat), 0.0, last);
  const auto index = static_cast<std::size_t>(k);
  return beats[index] + (beat - k) * (beats[index + 1] - beats[index]);
}
