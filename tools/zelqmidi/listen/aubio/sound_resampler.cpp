#include "tools/zelqmidi/listen/aubio/sound_resampler.h"

#include <soxr.h>

#include <algorithm>
#include <utility>

namespace {

// The filter follows the decoder that listen was tuned with (libswresample's
// default: a short Kaiser-windowed sinc that lets a little alias through
// above half the output rate). Of libsoxr's settings, this medium quality
// with its passband ending at 86 % of the output's half rate and its stopband
// beginning 8 % above it came closest to that decoder's output on the dev
// renders (the difference 59 to 78 dB below the signal, against 54 to 76 dB
// with libsoxr's own medium filter and 51 to 71 dB with libsamplerate's best).
constexpr unsigned long kQualityRecipe = SOXR_MQ;
constexpr double kPassbandEndShare = 0.86;    // of the lower half rate
constexpr double kStopbandBeginShare = 1.08;  // of the lower half rate
// Room for the samples one call makes; a quarter of it is handed in at a
// time, which makes at most that many more at any ratio up to 4.
constexpr std::size_t kOutputRoomSamples = 4096;

}  // namespace

struct SoundResampler::Impl {
  soxr_t converter = nullptr;
  ~Impl() {
    if (converter != nullptr) soxr_delete(converter);
  }

  // `input` null: the end of the input.
  bool Process(const float* input, std::size_t count, std::vector<float>& output) {
    float room[kOutputRoomSamples];
    for (;;) {
      std::size_t taken = 0;
      std::size_t made = 0;
      const std::size_t part = input == nullptr ? 0 : std::min(count, kOutputRoomSamples / 4);
      if (soxr_process(converter, input, part, &taken, room, kOutputRoomSamples, &made) != nullptr) return false;
      output.insert(output.end(), room, room + made);
      if (input == nullptr) {
        if (made == 0) return true;
        continue;
      }
      input += taken;
      count -= taken;
      if (count == 0 && made < kOutputRoomSamples) return true;
    }
  }
};

std::unique_ptr<SoundResampler> SoundResampler::Create(unsigned inputRateHz, unsigned outputRateHz) {
  soxr_quality_spec_t quality = soxr_quality_spec(kQualityRecipe, 0);
  quality.passband_end = kPassbandEndShare;
  quality.stopband_begin = kStopbandBeginShare;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // one thread: listen runs one process per core
  soxr_error_t error = nullptr;
  auto impl = std::make_unique<Impl>();
  impl->converter = soxr_create(inputRateHz, outputRateHz, 1, &error, &io, &quality, &runtime);
  if (error != nullptr || impl->converter == nullptr) return nullptr;
  return std::unique_ptr<SoundResampler>(new SoundResampler(std::move(impl)));
}

SoundResampler::SoundResampler(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SoundResampler::~SoundResampler() = default;

bool SoundResampler::Add(const float* input, std::size_t count, std::vector<float>& output) {
  return count == 0 || m_impl->Process(input, count, output);
}

bool SoundResampler::Finish(std::vector<float>& output) { return m_impl->Process(nullptr, 0, output); }
