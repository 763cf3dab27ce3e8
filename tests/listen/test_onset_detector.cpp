// The onset detector reads spectral flux from magnitudes alone: it must find
// exactly the onsets libaubio's own detector finds, step for step.
#include "tools/zelqmidi/listen/aubio/onset_detector.h"

#include <aubio/aubio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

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
    noise = noise * 1664525u + 1013904223u;
    double sample = 0.001 * (static_cast<double>(noise >> 8) / (1u << 24) - 0.5);
    for (const Note& note : notes) {
      if (t < note.startS || t >= note.endS) continue;
      const double attack = std::min(1.0, (t - note.startS) / 0.02);
      for (int harmonic = 1; harmonic <= 4; ++harmonic) {
        sample += note.amplitude * attack / harmonic * std::sin(2.0 * kPi * harmonic * note.frequencyHz * t);
      }
    }
    signal[i] = static_cast<float>(sample);
  }
  return signal;
}

TEST(OnsetDetector, SpectralFluxFindsWhatLibaubioFinds) {
  for (const unsigned rateHz : {22050u, 24000u, 44100u}) {
    SCOPED_TRACE(rateHz);
    const std::size_t step = rateHz / 100;
    std::string error;
    auto detector = OnsetDetector::Create("specflux", step, rateHz, error);
    ASSERT_TRUE(detector) << error;
    aubio_onset_t* reference =
        new_aubio_onset("specflux", OnsetWindowSamplesFor(rateHz, step), static_cast<uint_t>(step), rateHz);
    ASSERT_NE(reference, nullptr);
    aubio_onset_set_minioi_ms(reference, static_cast<smpl_t>(kOnsetMinimumGapMs));
    fvec_t* input = new_fvec(static_cast<uint_t>(step));
    fvec_t* output = new_fvec(1);
    const std::vector<float> signal = Melody(rateHz);
    int onsets = 0;
    for (std::size_t at = 0; at + step <= signal.size(); at += step) {
      for (std::size_t i = 0; i < step; ++i) input->data[i] = signal[at + i];
      aubio_onset_do(reference, input, output);
      std::optional<double> expected;
      if (output->data[0] > 0) expected = aubio_onset_get_last(reference) * 100.0 / rateHz;
      const std::optional<double> found = detector->Analyse(signal.data() + at);
      ASSERT_EQ(found.has_value(), expected.has_value()) << "step " << at / step;
      if (found) {
        EXPECT_EQ(*found, *expected) << "step " << at / step;
        EXPECT_LE(detector->attackCs(), *found) << "step " << at / step;
        ++onsets;
      }
    }
    EXPECT_GE(onsets, 5);
    del_fvec(output);
    del_fvec(input);
    del_aubio_onset(reference);
  }
}

// An onset is moved back to where its attack began: not at all for a sharp
// attack, to the step before a slow one rose from its floor.
TEST(AttackStart, MovesAnOnsetBackToWhereASlowAttackBegan) {
  struct Case {
    const char* name;
    std::vector<double> function;  // one value a step
    double placedStep;
    double expectedStep;
  };
  std::vector<double> ramp(20, 1.0);
  for (int i = 0; i < 16; ++i) ramp.push_back(2.0 + i);  // rises from step 20 to 35
  const Case cases[] = {
      {"sharp attack", {1, 1, 1, 1, 1, 40, 50, 20, 10}, 6.0, 6.0},
      {"slow attack", {1, 1, 1, 2, 5, 10, 20, 12, 8}, 6.3, 2.0},
      {"placed after its peak", {1, 1, 1, 2, 5, 10, 20, 12, 8}, 7.5, 2.0},
      {"a wobble below the rise's start is its floor", {3, 1, 1.02, 1, 4, 12, 30, 9}, 6.0, 3.0},
      {"no earlier than the start of the sound", {10, 20, 30, 40}, 0.5, 0.0},
      {"a rise is looked for six steps back", ramp, 35.0, 29.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttackStart attack;
    for (double value : c.function) attack.Take(value);
    EXPECT_DOUBLE_EQ(attack.Of(c.placedStep), c.expectedStep);
  }
  // A short note's function stays raised until the next one rises: that
  // rise begins after the short note's onset.
  AttackStart attack;
  for (double value : {0.0, 0.0, 20.0, 30.0, 10.0, 10.0}) attack.Take(value);
  EXPECT_DOUBLE_EQ(attack.Of(3.0), 3.0);
  for (double value : {40.0, 50.0, 20.0}) attack.Take(value);
  EXPECT_DOUBLE_EQ(attack.Of(7.0), 7.0);  // not 1, from the silence before the short note
}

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
