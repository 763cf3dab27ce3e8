#include "tools/zelqmidi/listen/aubio/pitch_tracker.h"

#include <aubio/aubio.h>

#include <cmath>
#include <limits>
#include <utility>

#include "tools/zelqmidi/listen/aubio/aubio_messages.h"

bool MethodReportsConfidence(const std::string& method) {
  // Measured with Debian's libaubio 0.4.9: only these two give a confidence
  // that separates a tone (above 0.99) from noise (about 0.1); "yinfft" gives
  // 0 or less, "specacf" a constant, the others 0.
  return method == "yin" || method == "yinfast";
}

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
  aubio_pitch_set_unit(impl->detector, "Hz");
  aubio_pitch_set_silence(impl->detector, static_cast<smpl_t>(silenceDb));
  impl->input = new_fvec(static_cast<uint_t>(stepSamples));
  impl->output = new_fvec(1);
  impl->stepSamples = stepSamples;
  return std::unique_ptr<PitchTracker>(new PitchTracker(std::move(impl)));
}

StepReading PitchTracker::Analyse(const float* step) {
  for (std::size_t i = 0; i < m_impl->stepSamples; ++i) m_impl->input->data[i] = step[i];
  aubio_pitch_do(m_impl->detector, m_impl->input, m_impl->output);
  StepReading reading;
  reading.frequencyHz = m_impl->output->data[0];
  reading.confidence = aubio_pitch_get_confidence(m_impl->detector);
  // 10 log10 of the mean square: the step's RMS in dBFS, minus infinity for
  // digital silence.
  reading.levelDb = aubio_db_spl(m_impl->input);
  if (std::isnan(reading.levelDb)) reading.levelDb = -std::numeric_limits<double>::infinity();
  return reading;
}
