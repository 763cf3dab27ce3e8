// The onset detector reads spectral flux from magnitudes alone: it must find
// exactly the onsets libaubio's own detector finds, step for step.
#include "tools/zelqmidi/listen/aubio/magnitude_onsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/zelqmidi/listen/aubio/onset_detector.h"

namespace {

// Synthesises three seconds of melody and feeds it, a hop of about 10 ms at a time, to both the
// detector under test and a libaubio onset object. Both carry state from hop to hop, so they need
// the same samples in the same order from the start. After each hop they must agree on whether an
// onset was found and on its exact time in centiseconds.
constexpr double kPi = 3.14159265358979323846;

// Notes of a melody with a re-strike, legato steps, a quiet note, a pause
// and a noise floor under everything.
std::vector<float> Melody(unsigned rateHz) {
  struct Note {
    double startS, endS, frequencyHz, amplitude;
  };
  const Note notes[] = {{0.20, 0.60, 440.0, 0.5},  {0.65, 1.00, 440.0, 0.5}, {1.00, 1.40, 494.0, 0.4},
                        {1.40, 1.90, 392.0, 0.05}, {2.30, 2.70, 660.0, 0.7}, {2.70, 2.75, 880.0, 0.3}};
  std::vector<float> signal(static_cast<std::size_t>(3.0 * rateHz));
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const double t = static_cast<double>(i) / rateHz;
    // A fixed seed and wrapping 32-bit arithmetic make the noise identical on every run; its top
    // 24 bits are scaled to within 0.0005 of zero.
    noise = noise * 1664525u + 1013904223u;
    double sample = 0.001 * (static_cast<double>(noise >> 8) / (1u << 24) - 0.5);
    for (const Note& note : notes) {
      // The end is exclusive, so at 1.00 s the 440 Hz note has stopped and the 494 Hz one starts
      // without overlap.
      if (t < note.startS || t >= note.endS) continue;
      // Rises linearly over 20 ms: 5 ms into a note the factor is 0.25.
      const double attack = std::min(1.0, (t - note.startS) / 0.02);
      for (int harmonic = 1; harmonic <= 4; ++harmonic) {
        sample += note.amplitude * attack / harmonic * std::sin(2.0 * kPi * harmonic * note.frequencyHz * t);
      }
    }
    signal[i] = static_cast<float>(sample);
  }
  return signal;
}

TEST(MagnitudeOnsets, FindWhatLibaubiosSpectralFluxFinds) {
  for (const unsigned rateHz : {22050u, 24000u, 44100u}) {
    SCOPED_TRACE(rateHz);
    const std::size_t step = rateHz / 100;
    std::string error;
    auto detector = OnsetDetector::Create("specflux", step, rateHz, error);
    ASSERT_TRUE(detector) << error;
    aubio_onset_t* reference = new_aubio_onset("specflux", OnsetWindowSamplesFor(rateHz, step),
                                               static_cast<uint_t>(step), rateHz);
    ASSERT_NE(reference, nullptr);
    // Replaces libaubio's default gap, since a different one could drop or keep closely spaced
    // onsets.
    aubio_onset_set_minioi_ms(reference, static_cast<smpl_t>(kOnsetMinimumGapMs));
    fvec_t* input = new_fvec(static_cast<uint_t>(step));
    fvec_t* output = new_fvec(1);
    const std::vector<float> signal = Melody(rateHz);
    int onsets = 0;
    // Only whole hops are read: at 22050 Hz a hop is 220 samples, so 300 hops leave the last 150
    // samples unused.
    for (std::size_t at = 0; at + step <= signal.size(); at += step) {
      for (std::size_t i = 0; i < step; ++i) input->data[i] = signal[at + i];
      aubio_onset_do(reference, input, output);
      std::optional<double> expected;
      // libaubio reports the onset as a sample position: 9600 at 24000 Hz becomes 40 cs.
      if (output->data[0] > 0) expected = aubio_onset_get_last(reference) * 100.0 / rateHz;
      const std::optional<double> found = detector->Analyse(signal.data() + at);
      ASSERT_EQ(found.has_value(), expected.has_value()) << "step " << at / step;
      if (found) {
        EXPECT_EQ(*found, *expected) << "step " << at / step;
        EXPECT_LE(detector->attackCs(), *found) << "step " << at / step;
        ++onsets;
      }
    }
    // Two detectors that both found nothing would agree at every step, so a minimum count is
    // needed too.
    EXPECT_GE(onsets, 5);
    del_fvec(output);
    del_fvec(input);
    del_aubio_onset(reference);
  }
}

}  // namespace
