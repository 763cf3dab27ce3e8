#include "recorder/quantiser.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "api/library_state.h"
#include "midi/track_writer.h"
#include "support/recorder_test.h"
#include "zelqmidi/zelqmidi.h"

namespace {

class QuantiserTest : public RecorderTest {
 protected:
  static void StartAtTempo(int tempo) {
    if (IsRecordingOpen(g_recorder)) CloseAndRemoveTrackFiles(g_recorder);
    m_nTempo = tempo;
    ASSERT_EQ(StartMidiRecord(), 1);
  }
};

// The delta from the last event to the grid point nearest to the time's
// tick count, halves upward; 0 when that point is not later.
TEST_F(QuantiserTest, DeltaToTheNearestGridPoint) {
  struct Row {
    int tempo;
    std::int32_t totalBefore;
    std::int32_t time;  // centiseconds
    std::int32_t delta;
    std::int32_t totalAfter;
  };
  const Row rows[] = {
      {100, 48, 25, 48, 96},  // 80 ticks, d 32
      {100, 48, 22, 0, 48},   // 70 ticks, d 22: below half a step
      {100, 48, 15, 0, 48},   // 48 ticks, d 0
      {100, 48, 0, 0, 48},
      {100, 48, -100, 0, 48},  // an earlier time
      {100, 0, 7, 0, 0},       // 22 ticks
      {100, 0, 8, 48, 48},     // 25 ticks
      {100, 0, 20, 48, 48},    // 64 ticks
      {100, 0, 21, 48, 48},    // 67 ticks
      {100, 0, 40, 144, 144},  // 128 ticks
      {100, 48, 40, 96, 144},
      {75, 0, 5, 24, 24},                       // 12 ticks, exactly half of the grid of 24: upward
      {75, 0, 4, 0, 0},                         // 9 ticks
      {4, 0, 8639999, 1105920, 1105920},        // a whole day at the slowest tempo
      {960, 0, 8639999, 265420800, 265420800},  // and at the fastest: still a 4-byte delta
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("tempo " + std::to_string(row.tempo) + ", total " + std::to_string(row.totalBefore) + ", time " +
                 std::to_string(row.time));
    StartAtTempo(row.tempo);
    g_recorder.m_nTotalTicks = row.totalBefore;
    EXPECT_EQ(ComputeDeltaTicks(g_recorder, row.time), row.delta);
    EXPECT_EQ(g_recorder.m_nTotalTicks, row.totalAfter);
  }
}

// Reported times 20, 40 and 60 cs land on ticks 48, 144 and 192: the grid
// points nearest to 64, 128 and 192, without rounding errors adding up.
TEST_F(QuantiserTest, ConsecutiveTimesDoNotAccumulateRoundingErrors) {
  StartAtTempo(100);
  EXPECT_EQ(ComputeDeltaTicks(g_recorder, 20), 48);
  EXPECT_EQ(ComputeDeltaTicks(g_recorder, 40), 96);
  EXPECT_EQ(ComputeDeltaTicks(g_recorder, 60), 48);
  EXPECT_EQ(g_recorder.m_nTotalTicks, 192);
}

// Reported times one window apart (the closest the time window lets them
// be) always give a delta of at least one grid step, at every tempo, so the
// time-calculation failure cannot arise after a setup.
TEST_F(QuantiserTest, TimesOneWindowApartAlwaysMoveForward) {
  for (const int tempo : {4, 60, 75, 90, 91, 100, 120, 150, 180, 181, 375, 500, 960}) {
    SCOPED_TRACE("tempo " + std::to_string(tempo));
    StartAtTempo(tempo);
    const int quantum = g_recorder.m_nQuantum;
    const double window = quantum * static_cast<double>(g_recorder.m_fCsPerTick);
    const auto step = static_cast<std::int32_t>(std::ceil(window));
    int failures = 0;
    for (std::int32_t time = step; time < 8640000 && failures < 3; time += step) {
      const std::int32_t delta = ComputeDeltaTicks(g_recorder, time);
      const double ticks = time / static_cast<double>(g_recorder.m_fCsPerTick);
      if (delta < quantum || delta % quantum != 0 || std::abs(g_recorder.m_nTotalTicks - ticks) > quantum / 2.0 + 1) {
        ADD_FAILURE() << "time " << time << ": delta " << delta << ", total " << g_recorder.m_nTotalTicks;
        ++failures;
      }
    }
  }
}

}  // namespace
