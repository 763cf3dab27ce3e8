// A mono sound brought from one rate to another as it comes, step by step.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_SOUND_RESAMPLER_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_SOUND_RESAMPLER_H

#include <cstddef>
#include <memory>
#include <vector>

class SoundResampler {
 public:
  // Null when the rates cannot be converted.
  static std::unique_ptr<SoundResampler> Create(unsigned inputRateHz, unsigned outputRateHz);
  ~SoundResampler();
  SoundResampler(const SoundResampler&) = delete;
  SoundResampler& operator=(const SoundResampler&) = delete;

  // Appends to `output` what `count` more input samples make; false when the
  // resampler failed.
  bool Add(const float* input, std::size_t count, std::vector<float>& output);
  // Appends the samples still held back for the input after the last.
  bool Finish(std::vector<float>& output);

 private:
  struct Impl;
  explicit SoundResampler(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

#endif
