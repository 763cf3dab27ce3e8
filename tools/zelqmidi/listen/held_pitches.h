// The pitches a voice has held most recently, from the detector's confident
// readings: the note sounding now and the one before it. A sung note's
// release goes on under the next note; knowing both tells which tone to
// take out of the window to hear the other.
#ifndef ZELQMIDI_TOOLS_LISTEN_HELD_PITCHES_H
#define ZELQMIDI_TOOLS_LISTEN_HELD_PITCHES_H

#include <cstddef>
#include <deque>
#include <optional>

// A reading this confident counts towards a held pitch.
constexpr double kHeldConfidence = 0.8;
// This many confident readings in a row within kHeldSpreadCents of their
// median make a held pitch (50 ms).
constexpr std::size_t kHeldReadings = 5;
constexpr double kHeldSpreadCents = 35.0;
// A held pitch this far from the last one is another note; nearer, the same
// note moving (vibrato, a slow drift).
constexpr double kOtherNoteCents = 60.0;

class HeldPitches {
 public:
  // Takes the next step's final reading (MIDI note * 100 + cents; none: no
  // pitch) and its confidence.
  void Take(std::optional<double> cents, double confidence);
  // The pitch held last, and the note held before it.
  std::optional<double> current() const { return m_current; }
  std::optional<double> previous() const { return m_previous; }
  // Steps taken since the current note was first held.
  long stepsSinceChange() const { return m_stepsSinceChange; }

 private:
  std::deque<double> m_recent;  // the latest confident readings in a row
  std::optional<double> m_current;
  std::optional<double> m_previous;
  long m_stepsSinceChange = 0;
};

#endif
