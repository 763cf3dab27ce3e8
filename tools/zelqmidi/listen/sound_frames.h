// A sound as its reader gives it: frames (one sample of every channel) of
// floats from -1 to 1, at the sound's own rate, before it is mixed down and
// resampled for the analysis.
#ifndef ZELQMIDI_TOOLS_LISTEN_SOUND_FRAMES_H
#define ZELQMIDI_TOOLS_LISTEN_SOUND_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <string>

class SoundFrames {
 public:
  virtual ~SoundFrames() = default;
  unsigned rateHz() const { return m_rateHz; }
  unsigned channels() const { return m_channels; }
  // The frames the sound holds, 0 when it is not known (a live stream).
  std::uint64_t frames() const { return m_frames; }
  // Reads up to `count` frames into `frames` (room for count * channels()
  // floats); the number read, 0 at the end. A failure also ends the sound,
  // and error() then says what failed.
  virtual std::size_t Read(float* frames, std::size_t count) = 0;
  const std::string& error() const { return m_error; }
  // Why the sound ended before the length its header claims, once it has
  // ended: it is damaged (cut short), and what came before was read.
  const std::string& damage() const { return m_damage; }

 protected:
  unsigned m_rateHz = 0;
  unsigned m_channels = 0;
  std::uint64_t m_frames = 0;
  std::string m_error;
  std::string m_damage;
};

#endif
