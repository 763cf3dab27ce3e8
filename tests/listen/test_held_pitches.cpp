// The pitches a voice held: the current note and the one before it, from
// rows of readings.
#include "tools/zelqmidi/listen/held_pitches.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// A reading without a pitch carries nullopt and may still be confident: the row broken by no pitch
// gives it confidence 1.0.
struct Reading {
  std::optional<double> cents;
  double confidence;
};

std::vector<Reading> Repeat(std::optional<double> cents, double confidence, int times) {
  return std::vector<Reading>(static_cast<std::size_t>(times), Reading{cents, confidence});
}

// Takes the left side by value, so appending leaves a4, which several rows share, unchanged. The
// returned vector is a value too, which a range-for keeps alive for its whole loop.
std::vector<Reading> operator+(std::vector<Reading> a, const std::vector<Reading>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(HeldPitches, FiveConfidentReadingsOfOnePitchHoldIt) {
  struct Case {
    const char* name;
    std::vector<Reading> readings;
    std::optional<double> current;
    std::optional<double> previous;
  };
  const std::vector<Reading> a4 = Repeat(6900.0, 0.95, 5);
  // The spread decides whether five readings are one pitch: 6850 to 6950 is too wide, while 6880
  // to 6920 holds at the median, 6900. A newly held pitch 40 cents from the current one only
  // updates it; one 200 cents away makes the old note the previous one.
  const Case cases[] = {
      {"held", a4, 6900.0, std::nullopt},
      {"four only", Repeat(6900.0, 0.95, 4), std::nullopt, std::nullopt},
      {"broken by a doubtful reading", Repeat(6900.0, 0.95, 3) + Repeat(6900.0, 0.7, 1) + Repeat(6900.0, 0.95, 3),
       std::nullopt, std::nullopt},
      {"broken by no pitch", Repeat(6900.0, 0.95, 3) + Repeat(std::nullopt, 1.0, 1) + Repeat(6900.0, 0.95, 3),
       std::nullopt, std::nullopt},
      {"too wide",
       {{6900.0, 0.95}, {6950.0, 0.95}, {6900.0, 0.95}, {6850.0, 0.95}, {6900.0, 0.95}},
       std::nullopt,
       std::nullopt},
      {"their median",
       {{6890.0, 0.95}, {6920.0, 0.95}, {6900.0, 0.95}, {6880.0, 0.95}, {6910.0, 0.95}},
       6900.0,
       std::nullopt},
      {"the next note", a4 + Repeat(7100.0, 0.95, 5), 7100.0, 6900.0},
      {"the same note drifting", a4 + Repeat(6940.0, 0.95, 5), 6940.0, std::nullopt},
      {"kept through silence", a4 + Repeat(std::nullopt, 0.0, 100), 6900.0, std::nullopt},
      {"the note before is the one before the last", a4 + Repeat(7100.0, 0.95, 5) + Repeat(7300.0, 0.95, 5), 7300.0,
       7100.0},
  };
  for (const Case& c : cases) {
    // Each row needs its own object, because readings and notes carry over from one Take to the
    // next.
    HeldPitches held;
    for (const Reading& reading : c.readings) held.Take(reading.cents, reading.confidence);
    EXPECT_EQ(held.current(), c.current) << c.name;
    EXPECT_EQ(held.previous(), c.previous) << c.name;
  }
}

TEST(HeldPitches, CountsTheStepsSinceTheCurrentNoteWasFirstHeld) {
  HeldPitches held;
  for (const Reading& reading : Repeat(6900.0, 0.95, 5) + Repeat(7100.0, 0.95, 5)) {
    held.Take(reading.cents, reading.confidence);
  }
  // The tenth reading is the fifth at 7100, the one that makes it the held note, so the count
  // stands at 0 here.
  EXPECT_EQ(held.stepsSinceChange(), 0);
  // The same note, read on, or nothing at all: still the note held.
  for (const Reading& reading : Repeat(7120.0, 0.95, 5) + Repeat(std::nullopt, 0.0, 3)) {
    held.Take(reading.cents, reading.confidence);
  }
  // Five readings 20 cents above the held 7100 and three without a pitch: 5 + 3 = 8.
  EXPECT_EQ(held.stepsSinceChange(), 8);
}

}  // namespace
