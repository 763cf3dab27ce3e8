// The time map of a take, as text and as a conductor track, read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tools/zelqmidi/listen/beat_clock.h"
#include "tools/zelqmidi/listen/time_map_file.h"

namespace {

const BeatClock kClock({-15.0, 45.0, 102.0, 165.0}, 60.0);

std::vector<std::pair<int, double>> ReadText(const std::string& file) {
  std::istringstream text(file);
  std::string line;
  std::vector<std::pair<int, double>> pairs;
  while (std::getline(text, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int quarter = 0;
    double second = 0.0;
    EXPECT_TRUE(fields >> quarter >> second) << line;
    pairs.emplace_back(quarter, second);
  }
  return pairs;
}

TEST(TimeMapFileTest, TextGivesEveryBeatsAudioSecondUntilThePastTheEnd) {
  struct Case {
    const char* label;
    BeatClock clock;
    int tempo;
    std::vector<std::pair<int, double>> expected;
  } cases[] = {
      {"a clock that follows", kClock, 100, {{0, -0.15}, {1, 0.45}, {2, 1.02}, {3, 1.65}, {4, 2.28}}},
      // The grid from the first sample: every beat at its tempo's time.
      {"audio time", BeatClock(), 120, {{0, 0.0}, {1, 0.5}, {2, 1.0}, {3, 1.5}, {4, 2.0}}},
  };
  for (const Case& c : cases) {
    const std::vector<std::pair<int, double>> pairs = ReadText(TimeMapText(c.clock, c.tempo, 200.0));
    ASSERT_EQ(pairs.size(), c.expected.size()) << c.label;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(pairs[i].first, c.expected[i].first) << c.label;
      EXPECT_NEAR(pairs[i].second, c.expected[i].second, 1e-4) << c.label;
    }
  }
}

TEST(TimeMapFileTest, AConductorTracksTempoChangesPutEveryBeatAtItsAudioTime) {
  const std::string midi = TimeMapMidi(kClock, 100, 200.0);
  ASSERT_GT(midi.size(), 22u);
  EXPECT_EQ(midi.substr(0, 4), "MThd");
  EXPECT_EQ(midi.substr(14, 4), "MTrk");
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(midi[i]); };
  EXPECT_EQ((byte(12) << 8) | byte(13), 192);
  // Delta, FF 51 03 and three bytes of microseconds, a beat apart.
  std::vector<std::uint32_t> quarters;
  std::size_t at = 22;
  while (at + 7 <= midi.size() && byte(at + 1) == 0xFF && byte(at + 2) == 0x51) {
    quarters.push_back((byte(at + 4) << 16) | (byte(at + 5) << 8) | byte(at + 6));
    at += 7;
    if (byte(at) == 0x81 && byte(at + 1) == 0x40) ++at;  // 192 ticks, two bytes of variable length
  }
  // The first beat begins at the recording's start, not 0.15 s before it.
  const std::vector<std::uint32_t> expected = {450000, 570000, 630000, 630000};
  EXPECT_EQ(quarters, expected);
  EXPECT_TRUE(IsMidiTimeMapName("tempo.MID"));
  EXPECT_FALSE(IsMidiTimeMapName("take.map"));
}

}  // namespace
