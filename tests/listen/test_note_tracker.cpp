// The note tracker as a whole: its stages in turn, and the decisions it
// hands to a trace.
#include "tools/zelqmidi/listen/note_tracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "listen/tracker_steps.h"
#include "tools/zelqmidi/listen/step_trace.h"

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

// Every decision as the trace writes it, by step.
class TracedSteps : public DecisionSink {
 public:
  void Take(const StepDecision& decision) override {
    steps.push_back(decision.step);
    described.push_back(DescribeDecision(decision));
  }
  // The first decision that names `text`, as "step: description"; empty if none.
  std::string First(const std::string& text) const {
    for (std::size_t i = 0; i < described.size(); ++i) {
      if (described[i].find(text) != std::string::npos) return std::to_string(steps[i]) + ": " + described[i];
    }
    return {};
  }
  std::vector<std::int64_t> steps;
  std::vector<std::string> described;
};

// The trace says which rule decided: each step once, in order, then the end
// of the sound; a start after silence, a stroke, an onset that is no stroke,
// a veto, a start without an onset, the end in quiet, each first at the step
// it was decided. (C6# is MIDI note 73 as the host's lines name it.)
TEST(NoteTracker, EachDecisionNamesTheRuleThatMadeIt) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 30, Tone(7300.0, -20.0));
  Append(steps, 3, Tone(7300.0, -28.0));
  steps.push_back(Tone(7300.0, -27.0, 43.5));  // struck again, with a dip
  Append(steps, 30, Tone(7300.0, -20.0));
  steps.push_back(Tone(7300.0, -20.0, 74.0));  // an onset, no dip
  Append(steps, 20, Tone(7300.0, -20.0));
  Append(steps, 14, Tone(7300.0 - 2786.0));  // a fifth of the held note's frequency
  Append(steps, 40, Tone(7600.0, -20.0));
  Append(steps, 10, Quiet());
  TracedSteps trace;
  Track(steps, NoteTrackerSettings{}, false, &trace);
  ASSERT_EQ(trace.steps.size(), steps.size() + 1);
  for (std::size_t i = 0; i < trace.steps.size(); ++i) ASSERT_EQ(trace.steps[i], static_cast<std::int64_t>(i));
  struct Expected {
    std::int64_t step;
    const char* text;
  };
  const Expected expected[] = {
      {0, "a new pitch steady from 0.100 s waits for its onset at 0.100 s"},
      {10, "start C6# +0 at 0.100 s: where the sound rose"},
      {43, "start C6# +0 at 0.435 s: struck again: a dip out of the level's course"},
      {74, "no stroke: too shallow a dip"},
      {87, "A3 +14 held back: an undertone of the held note"},
      {100, "start E6 +0 at 1.000 s: by the pitch lag, no onset heard"},
      {149, "end: quiet"},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(trace.First(e.text).substr(0, std::to_string(e.step).size() + 1), std::to_string(e.step) + ":")
        << e.text << " first at " << trace.First(e.text);
  }
  EXPECT_EQ(trace.described[60], "holds C6# +0");
  EXPECT_EQ(trace.described.back(), "silent");
}

// A held A drifts 75 cents sharp for 40 ms, steady there, and then stays
// 45 cents sharp (a choir's note sung off and swinging): the run on the
// semitone above is steady and neither a passing pitch nor a swing back
// to the note, but its readings in view, taken together, still name the
// held note, which goes on.
TEST(NoteTracker, ADriftWhoseReadingsNameTheHeldNoteStartsNoNote) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 40, Tone(6900.0, -20.0));
  Append(steps, 4, Tone(6975.0, -20.0));
  Append(steps, 30, Tone(6945.0, -20.0));
  Append(steps, 10, Quiet());  // from 84
  TracedSteps trace;
  const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, false, &trace);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, NoteEvent::Kind::kStart);
  EXPECT_EQ(events[0].pitchCents, 6900);
  EXPECT_EQ(events[1].kind, NoteEvent::Kind::kEnd);
  EXPECT_DOUBLE_EQ(events[1].timeCs, 84.0);
  EXPECT_NE(trace.First(std::string("held back: ") + kOnHeldSemitoneRule), "");
}

// The same drift 75 cents sharp, held for 100 ms, in a take decided with a
// slow voice's look-ahead of 320 ms: found in a view that still names the
// semitone above, the new pitch waits for its onset, where the look-ahead
// sees the 45 cents sharp that follow and names the held note again.
TEST(NoteTracker, ADriftThatWaitedForItsOnsetStartsNoNoteWhereItNamesTheHeldNote) {
  NoteTrackerSettings slow;
  slow.lookAheadSteps = SlowTakeSettings{}.lookAheadSteps;
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 40, Tone(6900.0, -20.0));
  Append(steps, 10, Tone(6975.0, -20.0));
  Append(steps, 30, Tone(6945.0, -20.0));
  Append(steps, 10, Quiet());  // from 90
  TracedSteps trace;
  const std::vector<NoteEvent> events = Track(steps, slow, false, &trace);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].pitchCents, 6900);
  EXPECT_EQ(events[1].kind, NoteEvent::Kind::kEnd);
  EXPECT_DOUBLE_EQ(events[1].timeCs, 90.0);
  EXPECT_NE(trace.First("waits for its onset"), "");
  EXPECT_NE(trace.First(std::string("held back: ") + kOnHeldSemitoneRule), "");
}

}  // namespace
