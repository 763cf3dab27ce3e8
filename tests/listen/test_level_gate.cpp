#include "tools/zelqmidi/listen/level_gate.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

constexpr double kSilence = -std::numeric_limits<double>::infinity();

// Levels judged against the take: a take 40 dB down is heard like a loud
// one and written as loud; the noise floor keeps noise out; a fixed
// threshold takes the raw level.
TEST(LevelGate, RelativeToTheTakeUnlessAThresholdIsGiven) {
  LevelGate gate(std::nullopt, -40.0);
  for (int i = 0; i < 50; ++i) gate.Take(-70.0, false);  // the room's noise
  EXPECT_FALSE(gate.Passes(-65.0));
  gate.Take(-45.0, true);  // a quiet piano
  EXPECT_TRUE(gate.Passes(-45.0));
  EXPECT_TRUE(gate.Passes(-56.0));
  EXPECT_DOUBLE_EQ(gate.WrittenLevel(-45.0), kPeakWrittenDb);
  EXPECT_DOUBLE_EQ(gate.WrittenLevel(-55.0), kPeakWrittenDb - 10.0);
  EXPECT_DOUBLE_EQ(gate.WrittenLevel(-90.0), -40.0);  // never below the library's threshold
  EXPECT_FALSE(gate.Passes(kSilence));
  EXPECT_FALSE(LevelGate(std::nullopt, -40.0).Passes(-95.0));  // digital near-silence

  LevelGate fixed(-50.0, -50.0);
  fixed.Take(-20.0, true);
  EXPECT_TRUE(fixed.Passes(-50.0));
  EXPECT_FALSE(fixed.Passes(-51.0));
  EXPECT_DOUBLE_EQ(fixed.WrittenLevel(-33.0), -33.0);
}
}  // namespace
