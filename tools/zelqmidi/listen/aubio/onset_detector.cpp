#include "tools/zelqmidi/listen/aubio/onset_detector.h"

#include "tools/zelqmidi/listen/aubio/magnitude_onsets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "tools/zelqmidi/listen/aubio/aubio_messages.h"
#include "tools/zelqmidi/listen/pitch_units.h"

namespace {
constexpr std::size_t kAttackKeptSteps = 24;
// The peak lies at most this many steps before where the detector placed
// the onset (it reports it a few steps after its peak).
constexpr std::int64_t kPeakBeforePlacedSteps = 2;
// An attack rises for at most this many steps.
constexpr std::int64_t kLongestRiseSteps = 6;
// It began where the function lay within this share of its rise above the
// floor before the peak.
constexpr double kRiseStartShare = 0.05;
// A sharp attack rises from there to its peak within this many steps; a
// slower one began in the step before the function rose from its floor.
constexpr std::int64_t kSharpRiseSteps = 1;
}  // namespace

void AttackStart::Take(double value) {
  m_values.push_back(value);
  if (m_values.size() > kAttackKeptSteps) m_values.pop_front();
  ++m_taken;
}

double AttackStart::Of(double placedStep) {
  if (m_values.empty()) return placedStep;
  const std::int64_t first = m_taken - static_cast<std::int64_t>(m_values.size());
  const std::int64_t last = m_taken - 1;
  auto at = [&](std::int64_t step) { return m_values[static_cast<std::size_t>(step - first)]; };
  const std::int64_t from = std::clamp(static_cast<std::int64_t>(std::floor(placedStep)) - kPeakBeforePlacedSteps,
                                       first, last);
  std::int64_t peak = from;
  for (std::int64_t step = from; step <= last; ++step) {
    if (at(step) > at(peak)) peak = step;
  }
  const std::int64_t earliest = std::max({first, peak - kLongestRiseSteps, m_lastPlaced + 1});
  m_lastPlaced = static_cast<std::int64_t>(std::floor(placedStep));
  double floor = at(peak);
  for (std::int64_t step = earliest; step < peak; ++step) floor = std::min(floor, at(step));
  const double riseStart = floor + kRiseStartShare * (at(peak) - floor);
  std::int64_t start = peak;
  while (start > earliest && at(start - 1) > riseStart) --start;
  // A sharp attack keeps the detector's finer placement.
  if (peak - start <= kSharpRiseSteps) return placedStep;
  return std::max(0.0, std::min(placedStep, static_cast<double>(start - 1)));
}

unsigned OnsetWindowSamplesFor(unsigned rateHz, std::size_t stepSamples) {
  // The window spans the same time at every rate, and at least a step.
  const double wanted = static_cast<double>(rateHz) * kOnsetWindowSamples / 44100.0;
  return PowerOfTwoWindow(wanted, stepSamples, 1u << 16);
}

struct OnsetDetector::Impl {
  aubio_onset_t* detector = nullptr;
  AttackStart attack;
  double attackCs = 0.0;
  std::unique_ptr<MagnitudeOnsets> magnitudes;  // spectral flux only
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
  const unsigned window = OnsetWindowSamplesFor(rateHz, stepSamples);
  auto impl = std::make_unique<Impl>();
  impl->detector = new_aubio_onset(method.c_str(), window, static_cast<uint_t>(stepSamples), rateHz);
  if (impl->detector == nullptr) {
    error = "onset method \"" + method + "\" is not available";
    return nullptr;
  }
  aubio_onset_set_minioi_ms(impl->detector, static_cast<smpl_t>(kOnsetMinimumGapMs));
  if (method == "specflux") {
    auto magnitudes = std::make_unique<MagnitudeOnsets>();
    if (magnitudes->Open(impl->detector, window, static_cast<uint_t>(stepSamples), rateHz)) {
      impl->magnitudes = std::move(magnitudes);
    }
  }
  impl->input = new_fvec(static_cast<uint_t>(stepSamples));
  impl->output = new_fvec(1);
  impl->stepSamples = stepSamples;
  impl->rateHz = rateHz;
  return std::unique_ptr<OnsetDetector>(new OnsetDetector(std::move(impl)));
}

std::optional<double> OnsetDetector::Analyse(const float* step) {
  for (std::size_t i = 0; i < m_impl->stepSamples; ++i) m_impl->input->data[i] = step[i];
  std::optional<uint_t> found;
  if (m_impl->magnitudes) {
    uint_t at = 0;
    if (m_impl->magnitudes->Do(m_impl->input, at)) found = at;
    m_impl->attack.Take(m_impl->magnitudes->flux->data[0]);
  } else {
    aubio_onset_do(m_impl->detector, m_impl->input, m_impl->output);
    if (m_impl->output->data[0] > 0) found = aubio_onset_get_last(m_impl->detector);
    m_impl->attack.Take(aubio_onset_get_descriptor(m_impl->detector));
  }
  if (!found) return std::nullopt;
  const double csPerStep = static_cast<double>(m_impl->stepSamples) * 100.0 / m_impl->rateHz;
  const double placedCs = static_cast<double>(*found) * 100.0 / m_impl->rateHz;
  m_impl->attackCs = m_impl->attack.Of(placedCs / csPerStep) * csPerStep;
  return placedCs;
}

double OnsetDetector::attackCs() const { return m_impl->attackCs; }

double OnsetDetector::spectralChangeDb() const { return m_impl->magnitudes ? m_impl->magnitudes->changeDb : 0.0; }
