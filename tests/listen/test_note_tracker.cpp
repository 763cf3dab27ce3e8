// The note tracker as a whole: its stages in turn, and the decisions it
// hands to a trace.
#include "tools/zelqmidi/listen/note_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "listen/tracker_steps.h"

namespace {

// A new pitch found only after its onset has been decided is still dated
// from that onset while the taker of the events can place it there (the
// grid point it falls on has not been written); without that leave the
// tracker dates nothing before the steps it has decided.
TEST(NoteTracker, ANoteIsDatedBackWhileItsPlaceIsOpen) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 133, Tone(6900.0, -20.0));
  steps.push_back(Tone(6900.0, -20.0, 143.5));  // the new note's onset, still read as the old pitch
  Append(steps, 4, Tone(6900.0, -20.0));
  StepFeatures unpitched;
  unpitched.levelDb = -20.0;
  Append(steps, 10, unpitched);  // 148 to 157: no pitch found
  Append(steps, 40, Tone(7200.0, -20.0));
  Append(steps, 10, Quiet());
  for (const bool open : {true, false}) {
    const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, open);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].pitchCents, 7200);
    if (open) {
      EXPECT_DOUBLE_EQ(events[1].timeCs, 143.5);
    } else {
      EXPECT_GE(events[1].timeCs, 146.0);  // 158, steady, less the look-ahead
    }
  }
}
}  // namespace
