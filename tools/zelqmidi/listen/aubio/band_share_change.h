// How far the shape of the spectrum moved over the last few steps, its level
// aside: the mean change (dB) of each third-octave band's share of the
// whole. A note struck again on its pitch (a bow changing direction) starts
// its sound afresh, and its timbre jumps where its level hardly dips; a held
// note's bands keep their shares, vibrato moving a partial within its band.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_BAND_SHARE_CHANGE_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_BAND_SHARE_CHANGE_H

#include <cstddef>
#include <vector>

class SpectralChange {
 public:
  SpectralChange(std::size_t windowSamples, unsigned rateHz);
  // Takes the magnitudes of the next step's spectrum (windowSamples / 2 + 1
  // bins); returns the change against the spectrum two steps before
  // (none yet: 0).
  double Take(const float* magnitudes);

 private:
  std::vector<std::size_t> m_edges;  // the bins where each band begins, and the end of the last
  std::vector<double> m_shares;      // the bands' shares (dB) of the latest steps, a row each
  std::size_t m_taken = 0;           // steps taken since the start or the last silence
};

#endif
