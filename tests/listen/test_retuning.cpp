// Retuning: a note whose slow attack settles on another semitone holds the
// pitch it settles on, while its start can still be placed.
#include "tools/zelqmidi/listen/retuning.h"

#include <gtest/gtest.h>

#include <vector>

#include "listen/tracker_steps.h"

namespace {

// The attack reads C5 -40 (7160) for 8 steps, then settles 30 cents lower,
// too near to be a new note. One reading in `strayEvery` strays 70 cents
// above, as a choir's beat does. `open`: the note's grid point is unwritten.
std::vector<NoteEvent> SettlingAttack(double settledCents, int strayEvery, bool open) {
  std::vector<StepFeatures> steps;
  Append(steps, 50, Quiet());
  Append(steps, 8, Tone(7160.0));
  for (int i = 0; i < 40; ++i) {
    steps.push_back(Tone(strayEvery > 0 && i % strayEvery == 2 ? settledCents + 70.0 : settledCents));
  }
  Append(steps, 30, Quiet());
  return Track(steps, NoteTrackerSettings{}, open);
}

TEST(Retuning, ANoteSettlingOnAnotherSemitoneIsRetunedWhileItsStartIsOpen) {
  struct Case {
    const char* name;
    double settledCents;
    int strayEvery;
    bool open;
    int retunedSemitone;  // 0: no retune
  };
  const Case cases[] = {
      {"settles on B4", 7130.0, 0, true, 71},
      {"settles on B4, one reading in five strays", 7130.0, 5, true, 71},
      {"settles on the semitone it began on", 7180.0, 0, true, 0},
      {"its start already written", 7130.0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<NoteEvent> events = SettlingAttack(c.settledCents, c.strayEvery, c.open);
    ASSERT_EQ(events.size(), c.retunedSemitone != 0 ? 3u : 2u);
    EXPECT_EQ(events[0].kind, NoteEvent::Kind::kStart);
    EXPECT_EQ(events[0].pitchCents, 7160);
    EXPECT_EQ(events.back().kind, NoteEvent::Kind::kEnd);
    if (c.retunedSemitone != 0) {
      EXPECT_EQ(events[1].kind, NoteEvent::Kind::kRetune);
      EXPECT_EQ((events[1].pitchCents + 50) / 100, c.retunedSemitone);
      EXPECT_DOUBLE_EQ(events[1].timeCs, events[0].timeCs);
    }
  }
}

}  // namespace
