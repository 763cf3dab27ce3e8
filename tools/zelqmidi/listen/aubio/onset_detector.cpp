#include "tools/zelqmidi/listen/aubio/onset_detector.h"

#include <aubio/aubio.h>

#include <utility>

#include "tools/zelqmidi/listen/aubio/aubio_messages.h"

struct OnsetDetector::Impl {
  aubio_onset_t* detector = nullptr;
  fvec_t* input = nullptr;
  fvec_t* output = nullptr;
  std::size_t stepSamples = 0;
  unsigned rateHz = 0;
};

OnsetDetector::OnsetDetector(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

OnsetDetector::~OnsetDetector() {
  if (m_impl->detector != nullptr) del_aubio_onset(m_impl->detector);
  if (m_impl->input != nullptr) del_fvec(m_impl->input);
  if (m_impl->output != nullptr) del_fvec(m_impl->output);
}

std::unique_ptr<OnsetDetector> OnsetDetector::Create(const std::string& method, std::size_t stepSamples,
                                                     unsigned rateHz, std::string& error) {
  CaptureAubioMessages();
  // The window spans the same time at every rate, and at least a step.
  unsigned window = 64;
  const double wanted = static_cast<double>(rateHz) * kOnsetWindowSamples / 44100.0;
  while (window < (1u << 16) && (window * 1.4142135623730951 < wanted || window < stepSamples)) window *= 2;
  auto impl = std::make_unique<Impl>();
  impl->detector = new_aubio_onset(method.c_str(), window, static_cast<uint_t>(stepSamples), rateHz);
  if (impl->detector == nullptr) {
    error = "onset method \"" + method + "\" is not available";
    return nullptr;
  }
  aubio_onset_set_minioi_ms(impl->detector, static_cast<smpl_t>(kOnsetMinimumGapMs));
  impl->input = new_fvec(static_cast<uint_t>(stepSamples));
  impl->output = new_fvec(1);
  impl->stepSamples = stepSamples;
  impl->rateHz = rateHz;
  return std::unique_ptr<OnsetDetector>(new OnsetDetector(std::move(impl)));
}

std::optional<double> OnsetDetector::Analyse(const float* step) {
  for (std::size_t i = 0; i < m_impl->stepSamples; ++i) m_impl->input->data[i] = step[i];
  aubio_onset_do(m_impl->detector, m_impl->input, m_impl->output);
  if (m_impl->output->data[0] <= 0) return std::nullopt;
  return static_cast<double>(aubio_onset_get_last(m_impl->detector)) * 100.0 / m_impl->rateHz;
}
