// The step analyser on a buffer: each 10 ms step's features, from the pitch
// tracker, the onset detector and the step judge together.
#include "tools/zelqmidi/listen/aubio/step_analyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tools/zelqmidi/listen/audio_input.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kRateHz = 22100;
constexpr std::size_t kStepSamples = kRateHz / kStepsPerSecond;

// Digital silence, then A4 with three harmonics from 0.3 s to 0.8 s, then
// silence again.
std::vector<float> ToneAfterSilence() {
  std::vector<float> signal(kRateHz);
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const double t = static_cast<double>(i) / kRateHz;
    if (t < 0.3 || t >= 0.8) continue;
    double sample = 0.0;
    for (int harmonic = 1; harmonic <= 3; ++harmonic)
      sample += 0.3 / harmonic * std::sin(2.0 * kPi * harmonic * 440.0 * t);
    signal[i] = static_cast<float>(sample);
  }
  return signal;
}

std::vector<StepFeatures> Analyse(const std::vector<float>& signal, const StepGate& gate) {
  StepAnalyserSettings settings;
  settings.windowSamples = WindowSamplesFor(kRateHz);
  settings.stepSamples = kStepSamples;
  settings.rateHz = kRateHz;
  settings.gate = gate;
  std::string error;
  std::unique_ptr<StepAnalyser> analyser = StepAnalyser::Create(settings, error);
  EXPECT_TRUE(analyser) << error;
  std::vector<StepFeatures> steps;
  if (!analyser) return steps;
  for (std::size_t at = 0; at + kStepSamples <= signal.size(); at += kStepSamples) {
    steps.push_back(analyser->Analyse(&signal[at]));
  }
  return steps;
}

// Silence has no pitch and a level of minus infinity; the tone's onset is
// found where it begins, its attack no later; its steps carry A4 and its
// level; the spectrum's shape jumps at the onset, not while the tone holds.
TEST(StepAnalyser, GivesEachStepsPitchLevelOnsetAndChange) {
  const std::vector<StepFeatures> steps = Analyse(ToneAfterSilence(), StepGate{});
  ASSERT_EQ(steps.size(), 100u);
  for (int i : {0, 10, 29, 85, 99}) {
    EXPECT_FALSE(steps[i].pitchCents) << i;
    EXPECT_EQ(steps[i].levelDb, -std::numeric_limits<double>::infinity()) << i;
  }
  std::vector<int> onsets;
  for (int i = 0; i < 100; ++i) {
    if (steps[i].onsetCs) onsets.push_back(i);
  }
  // The first where the tone begins; a steady tone after digital silence
  // gives the detector more, which the note tracker sorts out.
  ASSERT_FALSE(onsets.empty());
  EXPECT_NEAR(*steps[onsets[0]].onsetCs, 30.0, 3.0);
  ASSERT_TRUE(steps[onsets[0]].attackCs);
  double jumpDb = 0.0;
  for (int i = 28; i <= 34; ++i) jumpDb = std::max(jumpDb, steps[i].spectralChangeDb);
  EXPECT_GT(jumpDb, 5.0);
  EXPECT_LE(*steps[onsets[0]].attackCs, *steps[onsets[0]].onsetCs);
  for (int i = 40; i < 75; ++i) {
    ASSERT_TRUE(steps[i].pitchCents) << i;
    EXPECT_NEAR(*steps[i].pitchCents, 6900.0, 5.0) << i;
    EXPECT_NEAR(steps[i].levelDb, -12.5, 1.0) << i;  // RMS of the three partials
    EXPECT_LT(steps[i].spectralChangeDb, 0.5) << i;
  }
}

// The step judge's glide gate belongs to the analyser: with it, a tone's
// pitch is given only once it has held for the steps the gate needs.
TEST(StepAnalyser, GivesAPitchOnlyWhereTheStepJudgeHearsATone) {
  StepGate open;
  open.maxGlideCents = 0.0;
  StepGate gliding;
  gliding.maxGlideCents = kDefaultMaxGlideCents;
  auto firstPitched = [](const std::vector<StepFeatures>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].pitchCents) return static_cast<int>(i);
    }
    return -1;
  };
  const int withoutGate = firstPitched(Analyse(ToneAfterSilence(), open));
  ASSERT_GE(withoutGate, 30);
  EXPECT_EQ(firstPitched(Analyse(ToneAfterSilence(), gliding)), withoutGate + kSteadySteps);
}

TEST(StepAnalyser, RefusesAnUnknownMethod) {
  for (const char* method : {"pitch", "onset"}) {
    StepAnalyserSettings settings;
    (std::string(method) == "pitch" ? settings.pitchMethod : settings.onsetMethod) = "nonesuch";
    settings.windowSamples = WindowSamplesFor(kRateHz);
    settings.stepSamples = kStepSamples;
    settings.rateHz = kRateHz;
    std::string error;
    EXPECT_FALSE(StepAnalyser::Create(settings, error)) << method;
    EXPECT_NE(error.find("\"nonesuch\""), std::string::npos) << error;
  }
}

}  // namespace
