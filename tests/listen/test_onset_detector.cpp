#include "tools/zelqmidi/listen/aubio/onset_detector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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

}  // namespace
