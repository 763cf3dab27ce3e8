/*
 * Reads sound in steps of a hundredth of a second and measures the pitch, confidence and level of
 * a step through libaubio. OpenAudioFile and OpenRawPcm hand out an input whose Read fills one
 * step at the analysis rate, which is chosen so that a step is a whole number of samples. The
 * steps then go, in order, to PitchTracker::Analyse, whose tracker needs the same step length and
 * rate as the input. Errors logged by libaubio land in one process-wide string, which
 * OpenAudioFile and Create clear before they start.
 */
#include "zelqmidi/aubio/pitch_tracker.h"

#include <aubio/aubio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

std::string g_lastAubioMessage;

// Lower levels are dropped, and a later error replaces an earlier one. Line ends are cut so that
// the text can stand inside a longer message.
void KeepAubioMessage(sint_t level, const char_t* message, void* /*data*/) {
  if (level != AUBIO_LOG_ERR || message == nullptr) return;
  std::string text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  g_lastAubioMessage = text;
}

// libaubio says "AUBIO ERROR: source_wavread: Failed opening x.wav (reason)";
// the caller names the file itself, so only the reason is kept.
std::string ReasonOfAubioMessage(const std::string& path) {
  std::string text = g_lastAubioMessage;
  const std::string prefix = "AUBIO ERROR: ";
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  const std::string opening = "Failed opening " + path + " (";
  const std::size_t at = text.find(opening);
  // The closing bracket goes along with the opening part, so the example above leaves just
  // "reason". A message of another form is kept whole after its prefix.
  if (at != std::string::npos && !text.empty() && text.back() == ')') {
    text = text.substr(at + opening.size(), text.size() - at - opening.size() - 1);
  }
  return text.empty() ? std::string("not an audio file that libaubio reads")
                      : "not an audio file that libaubio reads (" + text + ")";
}

// Reads through libaubio's source, which also resamples.
class AubioFileInput final : public AudioInput {
 public:
  // Takes over `source` and frees it in the destructor, so copying is deleted: a copy would free
  // both handles again. At 44100 Hz the buffer holds 441 samples, the same block size
  // OpenAudioFile gives the source.
  AubioFileInput(aubio_source_t* source, unsigned sourceRateHz, unsigned analysisRateHz)
      : m_source(source), m_buffer(new_fvec(static_cast<uint_t>(analysisRateHz / kStepsPerSecond))) {
    m_sourceRateHz = sourceRateHz;
    m_analysisRateHz = analysisRateHz;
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
    // A short read marks the end, and later calls return 0 without asking libaubio. When the file
    // ends exactly on a step, the following call reads 0 samples and ends the input.
    if (read < length) m_finished = true;
    return read;
  }

 private:
  aubio_source_t* m_source;
  fvec_t* m_buffer;
  bool m_finished = false;
};

// Raw 16-bit PCM; a rate that does not make a step a whole number of samples
// is brought to the analysis rate by linear interpolation (the rates lie
// within 0.25 % of each other, so this keeps the pitch exact).
class RawPcmInput final : public AudioInput {
 public:
  RawPcmInput(int fd, unsigned rateHz, std::function<bool()> stopRequested)
      : m_fd(fd), m_stopRequested(std::move(stopRequested)) {
    m_sourceRateHz = rateHz;
    m_analysisRateHz = AnalysisRateFor(rateHz);
  }

  std::size_t Read(float* step) override {
    const std::size_t length = stepSamples();
    std::size_t produced = 0;
    while (produced < length) {
      // Output sample k lies at source position k * source / analysis.
      const std::int64_t scaled = m_nextOutput * m_sourceRateHz;
      // At 11025 Hz the analysis rate is 11000 Hz: output 1 lies at index 1 with fraction 0.0023,
      // and output 440 exactly at index 441. Positions are worked out from m_nextOutput in
      // integers, so rounding does not build up over a long recording.
      const std::int64_t index = scaled / m_analysisRateHz;
      const double fraction = static_cast<double>(scaled % m_analysisRateHz) / m_analysisRateHz;
      const bool needsNext = fraction > 0.0;
      // Interpolation needs the sample after `index` too. If the input ends before it arrives, the
      // last sample is put out unblended instead of being lost.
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
  // Loops because one Refill may bring fewer samples than needed, or just half of one.
  bool HaveSample(std::int64_t index) {
    while (index >= m_pendingStart + static_cast<std::int64_t>(m_pending.size())) {
      if (!Refill()) return false;
    }
    return true;
  }
  // `index` must not lie before m_pendingStart, and HaveSample must have returned true for it.
  float SampleAt(std::int64_t index) const {
    return m_pending[static_cast<std::size_t>(index - m_pendingStart)];
  }
  // Drops the samples before `index` once enough have piled up.
  void Forget(std::int64_t index) {
    const std::int64_t unused = index - m_pendingStart;
    // Erasing moves the remaining samples to the front, so it waits for 65536 unused ones.
    // Positions never go back, so the dropped samples are not asked for again.
    if (unused < 65536) return;
    m_pending.erase(m_pending.begin(), m_pending.begin() + unused);
    m_pendingStart = index;
  }
  // False means that nothing was added and nothing more will come. True without a new sample is
  // possible when a single byte arrived.
  bool Refill() {
    if (m_ended) return false;
    unsigned char bytes[8192];
    std::size_t have = 0;
    // A read may end in the middle of a sample. The stray byte leads the next block so that low
    // and high bytes stay paired; one left over at the end of input is dropped.
    if (m_hasOddByte) {
      bytes[0] = m_oddByte;
      have = 1;
      m_hasOddByte = false;
    }
    for (;;) {
      const ssize_t got = ::read(m_fd, bytes + have, sizeof bytes - have);
      if (got > 0) {
        have += static_cast<std::size_t>(got);
        break;
      }
      if (got == 0) {
        m_ended = true;
        break;
      }
      if (errno == EINTR) {
        if (m_stopRequested && m_stopRequested()) {
          m_ended = true;
          break;
        }
        continue;
      }
      // A failure ends the input as end of file does, so samples already queued still come out
      // before Read returns 0.
      m_error = std::string("cannot read standard input: ") + std::strerror(errno);
      m_ended = true;
      break;
    }
    const std::size_t samples = have / 2;
    for (std::size_t i = 0; i < samples; ++i) {
      // The low byte comes first: bytes 00 80 make 0x8000, which is -32768 as a signed value and
      // -1.0 after scaling.
      const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i]) |
                                                   static_cast<std::uint16_t>(bytes[2 * i + 1] << 8));
      m_pending.push_back(static_cast<float>(value) / 32768.0f);
    }
    if (have % 2 != 0) {
      m_oddByte = bytes[have - 1];
      m_hasOddByte = true;
    }
    return samples > 0 || !m_ended;
  }

  int m_fd;
  std::function<bool()> m_stopRequested;
  std::vector<float> m_pending;       // source samples from m_pendingStart on
  std::int64_t m_pendingStart = 0;    // source index of m_pending[0]
  std::int64_t m_nextOutput = 0;      // analysis-rate index of the next sample
  unsigned char m_oddByte = 0;
  bool m_hasOddByte = false;
  bool m_ended = false;
};

}  // namespace

unsigned AnalysisRateFor(unsigned sourceRateHz) {
  if (sourceRateHz % kStepsPerSecond == 0) return sourceRateHz;
  // Rounds to the nearest multiple of 100, halves upwards: 11025 gives 11000 and 22050 gives
  // 22100. Rates from 1 to 49 round to 0 and get 100 instead.
  const unsigned rounded = (sourceRateHz + kStepsPerSecond / 2) / kStepsPerSecond * kStepsPerSecond;
  return rounded == 0 ? kStepsPerSecond : rounded;
}

unsigned WindowSamplesFor(unsigned rateHz) {
  // At 16000 Hz `wanted` is 743. The step from 512 to 1024 is taken because 512 times the square
  // root of 2 is 724, still below 743.
  const double wanted = static_cast<double>(rateHz) * kReferenceWindowSamples / kReferenceRateHz;
  unsigned window = 64;
  // Doubled while the next power of two is nearer on a log scale.
  while (window < (1u << 20) && window * 1.4142135623730951 < wanted) window *= 2;
  return window;
}

std::unique_ptr<AudioInput> OpenAudioFile(const std::string& path, std::string& error) {
  CaptureAubioMessages();
  g_lastAubioMessage.clear();
  // A first opening only asks the rate; the second reads at the analysis rate.
  struct stat status {};
  // These checks come before libaubio sees the path, so that common failures get the system's own
  // wording.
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
  // Rate 0 asks libaubio for the file's own rate.
  aubio_source_t* probe = new_aubio_source(path.c_str(), 0, 512);
  if (probe == nullptr) {
    error = ReasonOfAubioMessage(path);
    return nullptr;
  }
  const unsigned sourceRate = aubio_source_get_samplerate(probe);
  del_aubio_source(probe);
  // Checked before the rate is used: at the lowest rate a step still has 10 samples.
  if (sourceRate < kLowestRateHz || sourceRate > kHighestRateHz) {
    error = "sample rate " + std::to_string(sourceRate) + " Hz is outside " +
            std::to_string(kLowestRateHz) + " to " + std::to_string(kHighestRateHz) + " Hz";
    return nullptr;
  }
  const unsigned analysisRate = AnalysisRateFor(sourceRate);
  aubio_source_t* source =
      new_aubio_source(path.c_str(), analysisRate, analysisRate / kStepsPerSecond);
  if (source == nullptr) {
    error = "cannot resample to " + std::to_string(analysisRate) + " Hz";
    return nullptr;
  }
  return std::make_unique<AubioFileInput>(source, sourceRate, analysisRate);
}

std::unique_ptr<AudioInput> OpenRawPcm(int fd, unsigned rateHz, std::function<bool()> stopRequested) {
  return std::make_unique<RawPcmInput>(fd, rateHz, std::move(stopRequested));
}

bool MethodReportsConfidence(const std::string& method) {
  // Measured with Debian's libaubio 0.4.9: only these two give a confidence
  // that separates a tone (above 0.99) from noise (about 0.1); "yinfft" gives
  // 0 or less, "specacf" a constant, the others 0.
  return method == "yin" || method == "yinfast";
}

// Impl has no destructor of its own; ~PitchTracker frees the handles. Create must therefore not
// return early once a handle is set.
struct PitchTracker::Impl {
  aubio_pitch_t* detector = nullptr;
  fvec_t* input = nullptr;
  fvec_t* output = nullptr;
  std::size_t stepSamples = 0;
};

PitchTracker::PitchTracker(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

PitchTracker::~PitchTracker() {
  if (m_impl->detector != nullptr) del_aubio_pitch(m_impl->detector);
  if (m_impl->input != nullptr) del_fvec(m_impl->input);
  if (m_impl->output != nullptr) del_fvec(m_impl->output);
}

std::unique_ptr<PitchTracker> PitchTracker::Create(const std::string& method, unsigned windowSamples,
                                                   std::size_t stepSamples, unsigned rateHz,
                                                   double silenceDb, std::string& error) {
  CaptureAubioMessages();
  g_lastAubioMessage.clear();
  if (stepSamples == 0 || windowSamples < stepSamples) {
    error = "the window of " + std::to_string(windowSamples) +
            " samples is shorter than one step of " + std::to_string(stepSamples) + " samples";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->detector = new_aubio_pitch(method.c_str(), windowSamples, static_cast<uint_t>(stepSamples), rateHz);
  if (impl->detector == nullptr) {
    error = "pitch method \"" + method + "\" is not available with a window of " + std::to_string(windowSamples) +
            " samples";
    return nullptr;
  }
  // StepReading carries hertz, and the gate compares it with limits in hertz.
  aubio_pitch_set_unit(impl->detector, "Hz");
  aubio_pitch_set_silence(impl->detector, static_cast<smpl_t>(silenceDb));
  impl->input = new_fvec(static_cast<uint_t>(stepSamples));
  impl->output = new_fvec(1);
  impl->stepSamples = stepSamples;
  // The constructor is private, so std::make_unique cannot call it.
  return std::unique_ptr<PitchTracker>(new PitchTracker(std::move(impl)));
}

// `step` must hold stepSamples values. The detector keeps earlier samples to fill its longer
// window, so steps have to come in order and without gaps.
StepReading PitchTracker::Analyse(const float* step) {
  for (std::size_t i = 0; i < m_impl->stepSamples; ++i) m_impl->input->data[i] = step[i];
  aubio_pitch_do(m_impl->detector, m_impl->input, m_impl->output);
  StepReading reading;
  reading.frequencyHz = m_impl->output->data[0];
  reading.confidence = aubio_pitch_get_confidence(m_impl->detector);
  // 10 log10 of the mean square: the step's RMS in dBFS, minus infinity for
  // digital silence.
  reading.levelDb = aubio_db_spl(m_impl->input);
  // A level that is not a number is treated as silence, which IsTone rejects.
  if (std::isnan(reading.levelDb)) reading.levelDb = -std::numeric_limits<double>::infinity();
  return reading;
}

void CaptureAubioMessages() {
  // Handlers are set per level, so each level needs its own call. Repeating this is harmless, as
  // it sets the same handler again.
  for (sint_t level = 0; level < AUBIO_LOG_LAST_LEVEL; ++level) {
    aubio_log_set_level_function(level, KeepAubioMessage, nullptr);
  }
}

std::string LastAubioMessage() { return g_lastAubioMessage; }
