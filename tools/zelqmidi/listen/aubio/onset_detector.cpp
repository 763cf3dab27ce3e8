#include "tools/zelqmidi/listen/aubio/onset_detector.h"

// The peak picker and the whitening are among libaubio's unstable parts.
#define AUBIO_UNSTABLE 1
#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "tools/zelqmidi/listen/aubio/aubio_messages.h"

// Spectral flux reads only the magnitudes of the spectrum. libaubio's onset
// detection also works out every bin's phase (an arc tangent each, a tenth of
// the whole analysis), so for it the same steps run here on the magnitudes
// alone: the detector's own settings, its whitening, compression, peak
// picking, silence gate and minimum gap, with the same answers.
static_assert(sizeof(smpl_t) == sizeof(float), "the spectral change reads libaubio's magnitudes as floats");

struct MagnitudeOnsets {
  fvec_t* frame = nullptr;     // the last window of samples
  fvec_t* weighted = nullptr;  // the frame under the window, halves swapped
  fvec_t* weights = nullptr;
  fvec_t* complexSpectrum = nullptr;
  cvec_t* spectrum = nullptr;
  std::unique_ptr<SpectralChange> change;  // of the spectrum before whitening
  double changeDb = 0.0;
  aubio_fft_t* fft = nullptr;
  aubio_spectral_whitening_t* whitening = nullptr;
  aubio_specdesc_t* description = nullptr;
  fvec_t* flux = nullptr;
  fvec_t* peak = nullptr;
  aubio_peakpicker_t* picker = nullptr;
  bool whiten = false;
  smpl_t compression = 0;
  smpl_t silenceDb = 0;
  uint_t minimumGap = 0;
  uint_t delay = 0;
  uint_t hop = 0;
  uint_t totalFrames = 0;
  uint_t lastOnset = 0;

  ~MagnitudeOnsets() {
    if (frame != nullptr) del_fvec(frame);
    if (weighted != nullptr) del_fvec(weighted);
    if (weights != nullptr) del_fvec(weights);
    if (complexSpectrum != nullptr) del_fvec(complexSpectrum);
    if (spectrum != nullptr) del_cvec(spectrum);
    if (fft != nullptr) del_aubio_fft(fft);
    if (whitening != nullptr) del_aubio_spectral_whitening(whitening);
    if (description != nullptr) del_aubio_specdesc(description);
    if (flux != nullptr) del_fvec(flux);
    if (peak != nullptr) del_fvec(peak);
    if (picker != nullptr) del_aubio_peakpicker(picker);
  }

  bool Open(aubio_onset_t* detector, uint_t window, uint_t hopSamples, uint_t rateHz) {
    hop = hopSamples;
    frame = new_fvec(window);
    weighted = new_fvec(window);
    weights = new_aubio_window(const_cast<char*>("hanningz"), window);
    complexSpectrum = new_fvec(window);
    spectrum = new_cvec(window);
    fft = new_aubio_fft(window);
    whitening = new_aubio_spectral_whitening(window, hopSamples, rateHz);
    description = new_aubio_specdesc(const_cast<char*>("specflux"), window);
    flux = new_fvec(1);
    peak = new_fvec(1);
    picker = new_aubio_peakpicker();
    change = std::make_unique<SpectralChange>(window, rateHz);
    if (frame == nullptr || weighted == nullptr || weights == nullptr || complexSpectrum == nullptr ||
        spectrum == nullptr || fft == nullptr || whitening == nullptr || description == nullptr || flux == nullptr || peak == nullptr ||
        picker == nullptr) {
      return false;
    }
    // As libaubio's detector sets its own whitening for spectral flux.
    aubio_spectral_whitening_set_relax_time(whitening, 100);
    aubio_spectral_whitening_set_floor(whitening, 1.);
    aubio_peakpicker_set_threshold(picker, aubio_onset_get_threshold(detector));
    whiten = aubio_onset_get_awhitening(detector) != 0;
    compression = aubio_onset_get_compression(detector);
    silenceDb = aubio_onset_get_silence(detector);
    minimumGap = aubio_onset_get_minioi(detector);
    delay = aubio_onset_get_delay(detector);
    return true;
  }

  // Whether this step (`input`, one hop) holds an onset; `found` is where.
  bool Do(fvec_t* input, uint_t& found) {
    const uint_t window = frame->length;
    std::memmove(frame->data, frame->data + hop, (window - hop) * sizeof(smpl_t));
    std::memcpy(frame->data + (window - hop), input->data, hop * sizeof(smpl_t));
    fvec_weighted_copy(frame, weights, weighted);
    fvec_ishift(weighted);
    aubio_fft_do_complex(fft, weighted, complexSpectrum);
    aubio_fft_get_norm(complexSpectrum, spectrum);
    changeDb = change->Take(spectrum->norm);
    if (whiten) aubio_spectral_whitening_do(whitening, spectrum);
    if (compression > 0) cvec_logmag(spectrum, compression);
    aubio_specdesc_do(description, spectrum, flux);
    aubio_peakpicker_do(picker, flux, peak);
    const smpl_t position = peak->data[0];
    bool onset = false;
    if (position > 0) {
      if (aubio_silence_detection(input, silenceDb) != 1) {
        const uint_t newOnset = totalFrames + static_cast<uint_t>(std::floor(position * hop + 0.5));
        if (lastOnset + minimumGap < newOnset && !(lastOnset > 0 && delay > newOnset)) {
          lastOnset = std::max(delay, newOnset);
          onset = true;
        }
      }
    } else if (totalFrames <= delay && aubio_silence_detection(input, silenceDb) == 0) {
      // The start of the audio, not silent.
      if (totalFrames == 0 || lastOnset + minimumGap < totalFrames) {
        lastOnset = totalFrames + delay;
        onset = delay / hop > 0;
      }
    }
    totalFrames += hop;
    found = lastOnset - delay;
    return onset;
  }
};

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
  const std::int64_t from =
      std::clamp(static_cast<std::int64_t>(std::floor(placedStep)) - kPeakBeforePlacedSteps, first, last);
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

namespace {
constexpr std::size_t kSpectralChangeSteps = 2;
constexpr double kLowestBandHz = 100.0;
constexpr double kHighestBandHz = 11000.0;
constexpr double kBandsPerOctave = 3.0;
// A band far below the whole counts as this share of it: the noise of a
// nearly empty band is no change of timbre.
constexpr double kBandFloorShare = 1e-4;
}  // namespace

SpectralChange::SpectralChange(std::size_t windowSamples, unsigned rateHz) {
  const std::size_t bins = windowSamples / 2 + 1;
  const double binsPerHz = static_cast<double>(windowSamples) / rateHz;
  for (double hz = kLowestBandHz; hz <= kHighestBandHz; hz *= std::exp2(1.0 / kBandsPerOctave)) {
    const auto bin = std::min(bins, static_cast<std::size_t>(std::lround(hz * binsPerHz)));
    if (m_edges.empty() || bin > m_edges.back()) m_edges.push_back(bin);
  }
}

double SpectralChange::Take(const float* magnitudes) {
  const std::size_t bands = m_edges.size() < 2 ? 0 : m_edges.size() - 1;
  if (bands == 0) return 0.0;
  // The shares of the latest steps, one row each, the oldest overwritten.
  m_shares.resize(bands * (kSpectralChangeSteps + 1));
  double* row = &m_shares[bands * (m_taken % (kSpectralChangeSteps + 1))];
  double whole = 0.0;
  for (std::size_t band = 0; band < bands; ++band) {
    double energy = 0.0;
    for (std::size_t bin = m_edges[band]; bin < m_edges[band + 1]; ++bin) {
      energy += static_cast<double>(magnitudes[bin]) * magnitudes[bin];
    }
    row[band] = energy;
    whole += energy;
  }
  if (!(whole > 0.0)) {
    // Digital silence has no shape: nothing to compare with.
    m_taken = 0;
    return 0.0;
  }
  for (std::size_t band = 0; band < bands; ++band) row[band] = 10.0 * std::log10(row[band] / whole + kBandFloorShare);
  if (++m_taken <= kSpectralChangeSteps) return 0.0;
  const double* old = &m_shares[bands * (m_taken % (kSpectralChangeSteps + 1))];
  double change = 0.0;
  for (std::size_t band = 0; band < bands; ++band) change += std::fabs(row[band] - old[band]);
  return change / static_cast<double>(bands);
}

unsigned OnsetWindowSamplesFor(unsigned rateHz, std::size_t stepSamples) {
  // The window spans the same time at every rate, and at least a step.
  unsigned window = 64;
  const double wanted = static_cast<double>(rateHz) * kOnsetWindowSamples / 44100.0;
  while (window < (1u << 16) && (window * 1.4142135623730951 < wanted || window < stepSamples)) window *= 2;
  return window;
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
