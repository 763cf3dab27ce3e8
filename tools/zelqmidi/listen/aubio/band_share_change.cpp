#include "tools/zelqmidi/listen/aubio/band_share_change.h"

#include <algorithm>
#include <cmath>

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
