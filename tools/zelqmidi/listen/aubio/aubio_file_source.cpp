#include "tools/zelqmidi/listen/aubio/aubio_file_source.h"

#include <aubio/aubio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "tools/zelqmidi/listen/audio_header.h"
#include "tools/zelqmidi/listen/aubio/aubio_messages.h"

namespace {

// libaubio says "AUBIO ERROR: source_wavread: Failed opening x.wav (reason)";
// the caller names the file itself, so only the reason is kept.
std::string ReasonOfAubioMessage(const std::string& path) {
  std::string text = LastAubioMessage();
  const std::string prefix = "AUBIO ERROR: ";
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  const std::string opening = "Failed opening " + path + " (";
  const std::size_t at = text.find(opening);
  if (at != std::string::npos && !text.empty() && text.back() == ')') {
    text = text.substr(at + opening.size(), text.size() - at - opening.size() - 1);
  }
  return text.empty() ? std::string("not an audio file that libaubio reads")
                      : "not an audio file that libaubio reads (" + text + ")";
}

// Reads through libaubio's source, which also resamples.
class AubioFileInput final : public AudioInput {
 public:
  AubioFileInput(aubio_source_t* source, unsigned sourceRateHz, unsigned analysisRateHz, std::int64_t totalCs)
      : m_source(source), m_buffer(new_fvec(static_cast<uint_t>(analysisRateHz / kStepsPerSecond))) {
    m_sourceRateHz = sourceRateHz;
    m_analysisRateHz = analysisRateHz;
    m_totalCs = totalCs;
  }
  ~AubioFileInput() override {
    del_fvec(m_buffer);
    del_aubio_source(m_source);
  }
  AubioFileInput(const AubioFileInput&) = delete;
  AubioFileInput& operator=(const AubioFileInput&) = delete;

  std::size_t Read(float* step) override {
    if (m_finished) return 0;
    uint_t read = 0;
    aubio_source_do(m_source, m_buffer, &read);
    const std::size_t length = stepSamples();
    if (read > length) read = static_cast<uint_t>(length);
    for (std::size_t i = 0; i < length; ++i) step[i] = i < read ? m_buffer->data[i] : 0.0f;
    if (read < length) m_finished = true;
    return read;
  }

 private:
  aubio_source_t* m_source;
  fvec_t* m_buffer;
  bool m_finished = false;
};

struct SoundFacts {
  unsigned rateHz = 0;
  unsigned channels = 0;
  std::int64_t frames = 0;
};

// A plain WAV file's header tells its rate, channels and length; asking the
// decoder instead costs a whole opening of the file (a tenth of listen's work
// on a short take).
std::optional<SoundFacts> FactsOfWavHeader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes(kWavProbeBytes, '\0');
  struct stat status {};
  const ssize_t got = ::fstat(fd, &status) == 0 ? ::pread(fd, bytes.data(), bytes.size(), 0) : -1;
  ::close(fd);
  if (got <= 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(got));
  const std::optional<WavFormat> wav = ReadWavFormat(bytes, static_cast<std::uint64_t>(status.st_size));
  if (!wav) return std::nullopt;
  return SoundFacts{wav->rateHz, wav->channels, static_cast<std::int64_t>(wav->frames)};
}

// What the decoder says of the file, from an opening of its own.
std::optional<SoundFacts> FactsOfDecoder(const std::string& path, std::string& error) {
  aubio_source_t* probe = new_aubio_source(path.c_str(), 0, 512);
  if (probe == nullptr) {
    error = ReasonOfAubioMessage(path);
    return std::nullopt;
  }
  SoundFacts facts{aubio_source_get_samplerate(probe), aubio_source_get_channels(probe),
                   static_cast<std::int64_t>(aubio_source_get_duration(probe))};
  del_aubio_source(probe);
  return facts;
}

}  // namespace

std::unique_ptr<AudioInput> OpenAudioFile(const std::string& path, double highestToneHz, std::string& error) {
  CaptureAubioMessages();
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  if (S_ISDIR(status.st_mode)) {
    error = "is a directory";
    return nullptr;
  }
  if (access(path.c_str(), R_OK) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  // Without a plain WAV header, a first opening only asks the rate, the
  // channels and the length; the second reads at the analysis rate. `path`
  // should be a file that stays as it is between the two (listen opens its
  // input once and names it here as /proc/self/fd/N).
  std::optional<SoundFacts> facts = FactsOfWavHeader(path);
  const bool fromHeader = facts.has_value();
  if (!facts) facts = FactsOfDecoder(path, error);
  if (!facts) return nullptr;
  const unsigned sourceRate = facts->rateHz;
  const unsigned channels = facts->channels;
  const std::int64_t totalCs = sourceRate == 0 ? 0 : facts->frames * kStepsPerSecond / sourceRate;
  if (sourceRate < kLowestRateHz || sourceRate > kHighestRateHz) {
    error = "sample rate " + std::to_string(sourceRate) + " Hz is outside " +
            std::to_string(kLowestRateHz) + " to " + std::to_string(kHighestRateHz) + " Hz";
    return nullptr;
  }
  if (channels < 1 || channels > kMostChannels) {
    error = "it claims " + std::to_string(channels) + " channels; listen hears 1 to " +
            std::to_string(kMostChannels);
    return nullptr;
  }
  const unsigned analysisRate = FileAnalysisRateFor(sourceRate, highestToneHz);
  aubio_source_t* source =
      new_aubio_source(path.c_str(), analysisRate, analysisRate / kStepsPerSecond);
  if (source == nullptr) {
    // Past the header alone the decoder may still refuse the file itself.
    error = fromHeader && !LastAubioMessage().empty() ? ReasonOfAubioMessage(path)
                                                       : "cannot resample to " + std::to_string(analysisRate) + " Hz";
    return nullptr;
  }
  return std::make_unique<AubioFileInput>(source, sourceRate, analysisRate, totalCs);
}
