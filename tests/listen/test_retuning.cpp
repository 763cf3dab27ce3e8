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

// A note of 200 ms, followed by one a semitone below that reads within the
// first one's reach, its start open only while it is decided: a long
// look-ahead already holds the next note's readings then, and they retune
// it not.
TEST(Retuning, TheNextNoteInALongLookAheadDoesNotRetuneTheNoteBefore) {
  for (int lookAheadSteps : {kLookAheadSteps, 32}) {
    SCOPED_TRACE(lookAheadSteps);
    NoteTrackerSettings settings;
    settings.lookAheadSteps = lookAheadSteps;
    std::vector<StepFeatures> steps;
    Append(steps, 50, Quiet());
    Append(steps, 20, Tone(7870.0));
    steps.push_back(Tone(7805.0, -20.0, 70.0));
    Append(steps, 40, Tone(7805.0));
    Append(steps, 30, Quiet());
    NoteTracker tracker(settings, LevelGate(std::nullopt, -40.0));
    std::vector<NoteEvent> events;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // Open until the step the first note starts in is decided.
      tracker.OpenFrom(static_cast<int>(i) <= 50 + lookAheadSteps ? 0.0 : 1e9);
      tracker.Add(steps[i], events);
    }
    tracker.Finish(events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, NoteEvent::Kind::kStart);
    EXPECT_EQ(events[0].pitchCents, 7870);
    EXPECT_EQ(events[1].kind, NoteEvent::Kind::kStart);
    EXPECT_EQ(events[1].pitchCents, 7805);
  }
}

}  // namespace

namespace {

// A take of notes held `heldSteps` each, their settled readings `offCents`
// off A 440's semitones, swinging `swingCents` either way (a vibrato), each
// note reached by a scoop of 8 readings from 60 cents under it.
int TuningOfTake(double offCents, double swingCents, int heldSteps, int notes = 6) {
  TakeTuning tuning;
  const double semitones[] = {6900, 7100, 7300, 7400, 7200, 7000};
  for (int n = 0; n < notes; ++n) {
    const double note = semitones[n % 6] + offCents;
    for (int i = 0; i < 8; ++i) tuning.Take(note - 60.0 + 7.5 * i);
    for (int i = 0; i < heldSteps; ++i) tuning.Take(note + (i % 4 < 2 ? swingCents : -swingCents));
    tuning.Take(std::nullopt);
  }
  return tuning.cents();
}

TEST(TakeTuning, NotesAreNamedFromWhereTheTakeIsTuned) {
  struct Case {
    const char* name;
    double offCents;
    double swingCents;
    int heldSteps;
    int expected;
  };
  const Case cases[] = {
      {"40 cents flat", -40.0, 0.0, 100, -40},
      {"40 cents flat, with a vibrato", -40.0, 8.0, 100, -40},
      {"30 cents sharp", 30.0, 0.0, 100, 30},
      // Its readings fall on both sides of the boundary: -39 and -51 (+49).
      {"45 cents flat, swinging across the boundary", -45.0, 6.0, 100, -45},
      {"at A 440", 0.0, 5.0, 100, 0},
      {"nearer A 440 than a tuning tells", -10.0, 0.0, 100, 0},
      {"too little settled tone yet", -40.0, 0.0, 30, 0},
      // A vibrato so wide that no five readings hold: nothing settles.
      {"never settles", -40.0, 30.0, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(TuningOfTake(c.offCents, c.swingCents, c.heldSteps), c.expected, 2);
  }
}

TEST(TakeTuning, ATuningFoundOverTheWholeTakeIsKept) {
  TakeTuning tuning;
  tuning.KeepAt(-35);
  EXPECT_EQ(tuning.cents(), -35);
  for (int i = 0; i < 1000; ++i) tuning.Take(7100.0);
  EXPECT_EQ(tuning.cents(), -35);
}

}  // namespace
