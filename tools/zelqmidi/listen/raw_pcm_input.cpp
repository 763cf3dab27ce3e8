#include "tools/zelqmidi/listen/raw_pcm_input.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Raw 16-bit PCM; a rate that does not make a step a whole number of samples
// is brought to the analysis rate by linear interpolation (the rates lie
// within 0.25 % of each other, so this keeps the pitch exact).
class RawPcmInput final : public AudioInput {
 public:
  RawPcmInput(SystemFile file, unsigned rateHz, std::function<bool()> stopRequested, const std::string& firstBytes)
      : m_file(std::move(file)), m_stopRequested(std::move(stopRequested)) {
    m_sourceRateHz = rateHz;
    m_analysisRateHz = AnalysisRateFor(rateHz);
    AddBytes(reinterpret_cast<const unsigned char*>(firstBytes.data()), firstBytes.size());
  }

  std::size_t Read(float* step) override {
    const std::size_t length = stepSamples();
    std::size_t produced = 0;
    while (produced < length) {
      // Output sample k lies at source position k * source / analysis.
      const std::int64_t scaled = m_nextOutput * m_sourceRateHz;
      const std::int64_t index = scaled / m_analysisRateHz;
      const double fraction = static_cast<double>(scaled % m_analysisRateHz) / m_analysisRateHz;
      const bool needsNext = fraction > 0.0;
      if (!HaveSample(index + (needsNext ? 1 : 0))) {
        if (!HaveSample(index)) break;  // the input has ended
      }
      const float first = SampleAt(index);
      const float second = needsNext && HaveSample(index + 1) ? SampleAt(index + 1) : first;
      step[produced++] = static_cast<float>(first + (second - first) * fraction);
      ++m_nextOutput;
      Forget(index);
    }
    for (std::size_t i = produced; i < length; ++i) step[i] = 0.0f;
    return produced;
  }

 private:
  bool HaveSample(std::int64_t index) {
    while (index >= m_pendingStart + static_cast<std::int64_t>(m_pending.size())) {
      if (!Refill()) return false;
    }
    return true;
  }
  float SampleAt(std::int64_t index) const { return m_pending[static_cast<std::size_t>(index - m_pendingStart)]; }
  // Drops the samples before `index` once enough have piled up.
  void Forget(std::int64_t index) {
    const std::int64_t unused = index - m_pendingStart;
    if (unused < 65536) return;
    m_pending.erase(m_pending.begin(), m_pending.begin() + unused);
    m_pendingStart = index;
  }
  bool Refill() {
    if (m_ended) return false;
    unsigned char bytes[8192];
    std::size_t have = 0;
    if (m_hasOddByte) {
      bytes[0] = m_oddByte;
      have = 1;
      m_hasOddByte = false;
    }
    const std::int64_t got = m_file.ReadSome(bytes + have, sizeof bytes - have, m_stopRequested);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
    } else {
      m_ended = true;  // the end, a stop, or a failure
      if (got == SystemFile::kFailed) {
        m_error = std::string("cannot read standard input: ") + std::strerror(m_file.error());
      }
    }
    return AddBytes(bytes, have) > 0 || !m_ended;
  }

  // The samples of `have` bytes, an odd last byte kept for the next; the
  // number of samples added.
  std::size_t AddBytes(const unsigned char* bytes, std::size_t have) {
    const std::size_t samples = have / 2;
    for (std::size_t i = 0; i < samples; ++i) {
      const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i]) |
                                                   static_cast<std::uint16_t>(bytes[2 * i + 1] << 8));
      m_pending.push_back(static_cast<float>(value) / 32768.0f);
    }
    if (have % 2 != 0) {
      m_oddByte = bytes[have - 1];
      m_hasOddByte = true;
    }
    return samples;
  }

  SystemFile m_file;
  std::function<bool()> m_stopRequested;
  std::vector<float> m_pending;     // source samples from m_pendingStart on
  std::int64_t m_pendingStart = 0;  // source index of m_pending[0]
  std::int64_t m_nextOutput = 0;    // analysis-rate index of the next sample
  unsigned char m_oddByte = 0;
  bool m_hasOddByte = false;
  bool m_ended = false;
};

}  // namespace

std::unique_ptr<AudioInput> OpenRawPcm(SystemFile file, unsigned rateHz, std::function<bool()> stopRequested,
                                       const std::string& firstBytes) {
  return std::make_unique<RawPcmInput>(std::move(file), rateHz, std::move(stopRequested), firstBytes);
}
