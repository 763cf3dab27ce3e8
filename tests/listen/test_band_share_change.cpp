#include "tools/zelqmidi/listen/aubio/band_share_change.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

// The change of the spectrum's shape: none while it keeps its shape, even
// as it grows louder; the mean of the bands' changes in dB when energy moves
// between bands; none across digital silence.
TEST(SpectralChange, MeasuresTheShapeOfTheSpectrumNotItsLevel) {
  constexpr std::size_t kWindow = 1024;
  constexpr unsigned kRate = 44100;
  // Bins 12 and 60: about 520 Hz and 2.6 kHz, two bands apart.
  auto spectrum = [](float low, float high) {
    std::vector<float> bins(kWindow / 2 + 1, 0.0f);
    bins[12] = low;
    bins[60] = high;
    return bins;
  };
  SpectralChange change(kWindow, kRate);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(change.Take(spectrum(1.0f, 1.0f).data()), 0.0) << i;
  EXPECT_NEAR(change.Take(spectrum(4.0f, 4.0f).data()), 0.0, 1e-9);  // louder, the same shape
  change.Take(spectrum(4.0f, 4.0f).data());
  change.Take(spectrum(4.0f, 4.0f).data());
  // The high partial 20 dB weaker: its band's share falls by 17.0 dB to near
  // the floor, the low one's rises by 3.0 dB; the 18 other bands of the 20
  // stay on the floor.
  EXPECT_NEAR(change.Take(spectrum(4.0f, 0.4f).data()), (2.967 + 16.990) / 20.0, 1e-3);
  const std::vector<float> silent(kWindow / 2 + 1, 0.0f);
  EXPECT_DOUBLE_EQ(change.Take(silent.data()), 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(change.Take(spectrum(1.0f, 0.1f).data()), 0.0) << i;
  EXPECT_NEAR(change.Take(spectrum(1.0f, 0.1f).data()), 0.0, 1e-9);
}

}  // namespace
