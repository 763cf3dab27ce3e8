#include "tools/zelqmidi/listen/aubio/full_decoder.h"

#include <aubio/aubio.h>

#include <cstdarg>
#include <cstdio>

#include "tools/zelqmidi/listen/aubio/aubio_messages.h"
#include "tools/zelqmidi/system/shared_library.h"

namespace {

// Debian's libaubio5, built with libavcodec.
constexpr const char* kLibraryName = "libaubio.so.5";

// The few functions of the loaded libaubio that a source needs; its own
// copies, apart from the analysis linked into this program.
struct FullDecoder {
  SharedLibrary library;
  aubio_source_t* (*newSource)(const char_t*, uint_t, uint_t) = nullptr;
  void (*readSource)(aubio_source_t*, fvec_t*, uint_t*) = nullptr;
  void (*deleteSource)(aubio_source_t*) = nullptr;
  uint_t (*samplerate)(aubio_source_t*) = nullptr;
  uint_t (*channels)(aubio_source_t*) = nullptr;
  uint_t (*duration)(aubio_source_t*) = nullptr;
  aubio_log_function_t (*setLogFunction)(sint_t, aubio_log_function_t, void*) = nullptr;
  void (*setDecoderLog)(void (*)(void*, int, const char*, va_list)) = nullptr;
};

// libavutil's level of an error message (AV_LOG_ERROR); its header is not
// needed for this one number.
constexpr int kDecoderErrorLevel = 16;

void KeepLoadedAubioMessage(sint_t level, const char_t* message, void* /*data*/) {
  if (level == AUBIO_LOG_ERR && message != nullptr) KeepAubioMessage(message);
}

// libavcodec's messages ("[flac @ 0x55...] invalid residual") are its own
// words for its own readers; the user hears of a damaged file from us.
void KeepLoadedDecoderMessage(void* /*context*/, int level, const char* format, va_list arguments) {
  if (level > kDecoderErrorLevel || format == nullptr) return;
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  KeepDecoderError(text);
}

template <typename Function>
bool Find(const SharedLibrary& library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(library.Find(name));
  return function != nullptr;
}

// Loaded at the first need, kept for the process.
const FullDecoder* LoadFullDecoder(std::string& error) {
  static FullDecoder decoder;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const SharedLibrary library = SharedLibrary::Load(kLibraryName);
    if (library.IsLoaded()) {
      FullDecoder found;
      found.library = library;
      const bool complete = Find(library, "new_aubio_source", found.newSource) &&
                            Find(library, "aubio_source_do", found.readSource) &&
                            Find(library, "del_aubio_source", found.deleteSource) &&
                            Find(library, "aubio_source_get_samplerate", found.samplerate) &&
                            Find(library, "aubio_source_get_channels", found.channels) &&
                            Find(library, "aubio_source_get_duration", found.duration) &&
                            Find(library, "aubio_log_set_level_function", found.setLogFunction);
      Find(library, "av_log_set_callback", found.setDecoderLog);  // found among its own libraries
      if (complete) decoder = found;
    }
  }
  if (!decoder.library.IsLoaded()) {
    error = std::string("not an audio file that libsndfile reads, and ") + kLibraryName +
            " (for other formats) cannot be loaded";
    return nullptr;
  }
  for (sint_t level = 0; level < AUBIO_LOG_LAST_LEVEL; ++level) {
    decoder.setLogFunction(level, KeepLoadedAubioMessage, nullptr);
  }
  if (decoder.setDecoderLog != nullptr) decoder.setDecoderLog(KeepLoadedDecoderMessage);
  return &decoder;
}

// libaubio says "AUBIO ERROR: source_avcodec: Failed opening x.m4a (reason)";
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
  return text.empty() ? std::string("not an audio file that libsndfile or libaubio reads")
                      : "not an audio file that libsndfile or libaubio reads (" + text + ")";
}

// Reads through libaubio's source, which also resamples.
class FullDecoderInput final : public AudioInput {
 public:
  FullDecoderInput(const FullDecoder& decoder, aubio_source_t* source, unsigned sourceRateHz, unsigned analysisRateHz,
                   std::int64_t totalCs)
      : m_decoder(decoder),
        m_source(source),
        m_buffer(new_fvec(static_cast<uint_t>(analysisRateHz / kStepsPerSecond))) {
    m_sourceRateHz = sourceRateHz;
    m_analysisRateHz = analysisRateHz;
    m_totalCs = totalCs;
  }
  ~FullDecoderInput() override {
    del_fvec(m_buffer);
    m_decoder.deleteSource(m_source);
  }
  FullDecoderInput(const FullDecoderInput&) = delete;
  FullDecoderInput& operator=(const FullDecoderInput&) = delete;

  std::size_t Read(float* step) override {
    if (m_finished) return 0;
    uint_t read = 0;
    m_decoder.readSource(m_source, m_buffer, &read);
    const std::size_t length = stepSamples();
    if (read > length) read = static_cast<uint_t>(length);
    for (std::size_t i = 0; i < length; ++i) step[i] = i < read ? m_buffer->data[i] : 0.0f;
    if (read < length) m_finished = true;
    return read;
  }

 private:
  const FullDecoder& m_decoder;
  aubio_source_t* m_source;
  fvec_t* m_buffer;
  bool m_finished = false;
};

}  // namespace

std::unique_ptr<AudioInput> OpenWithFullDecoder(const std::string& path, double highestToneHz, std::string& error) {
  const FullDecoder* decoder = LoadFullDecoder(error);
  if (decoder == nullptr) return nullptr;
  // A first opening only asks the rate, the channels and the length; the
  // second reads at the analysis rate.
  aubio_source_t* probe = decoder->newSource(path.c_str(), 0, 512);
  if (probe == nullptr) {
    error = ReasonOfAubioMessage(path);
    return nullptr;
  }
  const unsigned sourceRate = decoder->samplerate(probe);
  const unsigned channels = decoder->channels(probe);
  const std::int64_t frames = decoder->duration(probe);
  decoder->deleteSource(probe);
  error = SoundFactsProblem(sourceRate, channels);
  if (!error.empty()) return nullptr;
  const unsigned analysisRate = FileAnalysisRateFor(sourceRate, highestToneHz);
  aubio_source_t* source = decoder->newSource(path.c_str(), analysisRate, analysisRate / kStepsPerSecond);
  if (source == nullptr) {
    error = LastAubioMessage().empty() ? "cannot resample to " + std::to_string(analysisRate) + " Hz"
                                       : ReasonOfAubioMessage(path);
    return nullptr;
  }
  return std::make_unique<FullDecoderInput>(*decoder, source, sourceRate, analysisRate,
                                            frames * kStepsPerSecond / sourceRate);
}
