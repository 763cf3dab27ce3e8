#include "tools/zelqmidi/listen/wav_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Bytes asked of the stream at a time: 23 ms of 16-bit stereo at 44.1 kHz, so
// that a live take is heard as it comes.
constexpr std::size_t kReadBytes = 4096;

std::int64_t SignedLittle(const unsigned char* bytes, unsigned count) {
  std::uint64_t value = 0;
  for (unsigned i = count; i-- > 0;) value = value << 8 | bytes[i];
  const std::uint64_t sign = std::uint64_t{1} << (8 * count - 1);
  return static_cast<std::int64_t>(value ^ sign) - static_cast<std::int64_t>(sign);
}

// One sample as a float from -1 to 1, scaled as libsndfile scales it, so that
// a stream is heard as its file would be.
float SampleOf(const unsigned char* bytes, const WavSamples& format) {
  if (format.isFloat) {
    if (format.sampleBytes == sizeof(float)) {
      float value = 0;
      std::memcpy(&value, bytes, sizeof value);
      return value;
    }
    double value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return static_cast<float>(value);
  }
  // 8-bit samples are unsigned, centred on 128; wider ones are signed.
  const double full = static_cast<double>(std::uint64_t{1} << (8 * format.sampleBytes - 1));
  if (format.sampleBytes == 1) return static_cast<float>((bytes[0] - 128) / full);
  return static_cast<float>(static_cast<double>(SignedLittle(bytes, format.sampleBytes)) / full);
}

class WavStream final : public SoundFrames {
 public:
  WavStream(SystemFile file, const WavSamples& header, const std::string& firstBytes,
            std::function<bool()> stopRequested)
      : m_file(std::move(file)), m_format(header), m_stopRequested(std::move(stopRequested)) {
    m_rateHz = header.rateHz;
    m_channels = header.channels;
    if (firstBytes.size() > header.dataAt) {
      Add(reinterpret_cast<const unsigned char*>(firstBytes.data()) + header.dataAt,
          firstBytes.size() - static_cast<std::size_t>(header.dataAt));
    }
  }

  std::size_t Read(float* frames, std::size_t count) override {
    const std::size_t frameBytes = m_format.frameBytes();
    // What has come is given at once: a live take is heard as it comes.
    while (m_pending.size() < frameBytes && !m_ended) Refill();
    const std::size_t whole = std::min(count, m_pending.size() / frameBytes);
    for (std::size_t i = 0; i < whole * m_channels; ++i) {
      frames[i] = SampleOf(m_pending.data() + i * m_format.sampleBytes, m_format);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(whole * frameBytes));
    return whole;
  }

 private:
  void Refill() {
    unsigned char bytes[kReadBytes];
    const std::int64_t got = m_file.ReadSome(bytes, sizeof bytes, m_stopRequested);
    if (got > 0) {
      Add(bytes, static_cast<std::size_t>(got));
      return;
    }
    if (got == SystemFile::kFailed) m_error = std::string("cannot read the stream: ") + std::strerror(m_file.error());
    // A stream that ends before the length its header claims is no damage:
    // a live writer cannot know the length, and some write a large one
    // (sox 0x7ffff000).
    m_ended = true;
  }

  // Bytes past the samples its header claims (chunks after them) are not sound.
  void Add(const unsigned char* bytes, std::size_t count) {
    if (m_format.lengthKnown) {
      const std::uint64_t left = m_format.dataBytes - m_received;
      if (count >= left) {
        count = static_cast<std::size_t>(left);
        m_ended = true;
      }
    }
    m_pending.insert(m_pending.end(), bytes, bytes + count);
    m_received += count;
  }

  SystemFile m_file;
  WavSamples m_format;
  std::function<bool()> m_stopRequested;
  std::vector<unsigned char> m_pending;  // sample bytes not yet given
  std::uint64_t m_received = 0;          // sample bytes received in all
  bool m_ended = false;
};

}  // namespace

std::unique_ptr<SoundFrames> OpenWavStream(SystemFile file, const WavSamples& header, const std::string& firstBytes,
                                           std::function<bool()> stopRequested) {
  return std::make_unique<WavStream>(std::move(file), header, firstBytes, std::move(stopRequested));
}
