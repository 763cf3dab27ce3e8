// The stroke judge: a note struck again on its pitch, told from one whose
// level only wanders, on made-up steps through the note tracker.
#include "tools/zelqmidi/listen/stroke_judge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include "listen/tracker_steps.h"

namespace {

// A stroke on the same pitch: an onset where the level dips below what the
// note held starts the note again; an onset without a dip does not, nor
// does a dip without an onset.
TEST(StrokeJudge, AStrokeOnTheSamePitchNeedsADipAndAnOnset) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 30, Tone(6000.0, -20.0));
  Append(steps, 3, Tone(6000.0, -28.0));
  steps.push_back(Tone(6000.0, -27.0, 43.5));  // struck again, with a dip
  Append(steps, 30, Tone(6000.0, -20.0));
  steps.push_back(Tone(6000.0, -20.0, 74.0));  // an onset, no dip
  Append(steps, 20, Tone(6000.0, -20.0));
  Append(steps, 3, Tone(6000.0, -28.0));  // a dip, no onset
  Append(steps, 20, Tone(6000.0, -20.0));
  Append(steps, 10, Quiet());
  const std::vector<NoteEvent> events = Track(steps);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_DOUBLE_EQ(events[0].timeCs, 10.0);
  EXPECT_EQ(events[1].kind, NoteEvent::Kind::kStart);
  EXPECT_DOUBLE_EQ(events[1].timeCs, 43.5);
  EXPECT_EQ(events[2].kind, NoteEvent::Kind::kEnd);
}

// Strokes judged against the course of the note's level: a piano note that
// decays and is struck again dips only a little below it but rises well
// above the dip; a note whose level swells by 6 dB (a flute, a choir's
// beating) has an onset in a trough that is no stroke.
TEST(StrokeJudge, AStrokeIsJudgedAgainstTheCourseOfTheLevel) {
  std::vector<StepFeatures> piano;
  Append(piano, 10, Quiet());
  for (int i = 0; i < 40; ++i) piano.push_back(Tone(6000.0, -20.0 - 0.25 * i));
  Append(piano, 3, Tone(6000.0, -33.0));       // the damper, 3 dB below the decay
  piano.push_back(Tone(6000.0, -22.0, 53.0));  // struck again
  for (int i = 0; i < 40; ++i) piano.push_back(Tone(6000.0, -20.0 - 0.25 * i));
  Append(piano, 10, Quiet());
  const std::vector<NoteEvent> struck = Track(piano);
  ASSERT_EQ(struck.size(), 3u);
  EXPECT_DOUBLE_EQ(struck[1].timeCs, 53.0);

  std::vector<StepFeatures> swelling;
  Append(swelling, 10, Quiet());
  for (int i = 0; i < 100; ++i) {
    const double level = -25.0 + 3.0 * std::cos(i * 2.0 * 3.14159265358979 / 25.0);
    swelling.push_back(Tone(6000.0, level, i % 25 == 13 ? std::optional<double>(10.0 + i) : std::nullopt));
  }
  Append(swelling, 10, Quiet());
  EXPECT_EQ(Track(swelling).size(), 2u);  // one note, begun and ended
}

// A slow attack swells for its first steps; a shallow dip with an onset just
// after it is no stroke, although the swell, carried on, would lead far
// above it.
TEST(StrokeJudge, AStrokeIsNotJudgedAgainstAnAttackCarriedOn) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  for (int i = 0; i < 12; ++i) steps.push_back(Tone(6900.0, -40.0 + 1.2 * i));
  Append(steps, 3, Tone(6900.0, -27.0));
  steps.push_back(Tone(6900.0, -29.5, 25.0));
  Append(steps, 40, Tone(6900.0, -26.0));
  Append(steps, 10, Quiet());
  EXPECT_EQ(Track(steps).size(), 2u);
}

// Just after a move to a new pitch the old note may still sound under the
// new one: the pitch read wavers between them and the level with it. A dip
// with an onset there is no stroke; the same dip once the move has settled
// is.
TEST(StrokeJudge, NoStrokeWhileAMoveSettles) {
  for (const int after : {8, 40}) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 40, Tone(6900.0, -20.0));
    for (int i = 0; i < after; ++i) steps.push_back(Tone(i % 2 == 0 ? 7100.0 : 7085.0, -20.0));
    steps.push_back(Tone(7085.0, -31.0));
    steps.push_back(Tone(7100.0, -31.0));
    steps.push_back(Tone(7085.0, -31.0, 52.0 + after));
    steps.push_back(Tone(7100.0, -20.0));
    Append(steps, 40, Tone(7100.0, -20.0));
    Append(steps, 10, Quiet());
    EXPECT_EQ(Track(steps).size(), after < 20 ? 3u : 4u) << after;
  }
}

// A quick repeat, before a move has settled (a sixteenth after a move): a
// deep dip at an onset on a still pitch, after which the note comes back as
// loud, is struck again, also where the new attack scoops a little; a
// release dying away well below the notes before it is not.
TEST(StrokeJudge, AQuickRepeatIsStruckAgain) {
  struct Case {
    const char* name;
    double comesBackDb;  // the level after the dip, against the -20 dB before
    double scoopCents;   // the pitch read in the attack's first two steps
    bool struck;
  };
  const Case cases[] = {
      {"a still pitch", 0.0, 0.0, true},
      {"an attack scooping 10 cents", 0.0, -10.0, true},
      {"a release dying away", -8.0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 40, Tone(6900.0, -20.0));
    Append(steps, 11, Tone(7100.0, -20.0));
    const double dipDb = -25.0 + c.comesBackDb;  // 5 dB below what follows
    Append(steps, 2, Tone(7100.0, dipDb));
    steps.push_back(Tone(7100.0, dipDb, 63.0));  // 130 ms after the move
    Append(steps, 2, Tone(7100.0 + c.scoopCents, -20.0 + c.comesBackDb));
    Append(steps, 40, Tone(7100.0, -20.0 + c.comesBackDb));
    Append(steps, 10, Quiet());
    std::vector<double> starts;
    for (const NoteEvent& e : Track(steps)) {
      if (e.kind == NoteEvent::Kind::kStart) starts.push_back(e.timeCs);
    }
    ASSERT_EQ(starts.size(), c.struck ? 3u : 2u);
    if (c.struck) {
      EXPECT_DOUBLE_EQ(starts.back(), 63.0);
    }
  }
}

// A choir's level beats: its voices, a little apart, dip by several dB every
// few steps, and the onset detector fires in the troughs. A trough there is
// no stroke, even one as deep as a gap; the same trough in a steady note is.
TEST(StrokeJudge, TheTroughsOfABeatingLevelAreNoStrokes) {
  for (const bool beating : {true, false}) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    for (int i = 0; i < 90; ++i) {
      const bool trough = beating && i % 7 == 3;
      steps.push_back(Tone(6900.0, trough ? -27.0 : -20.0, trough ? std::optional<double>(10.0 + i) : std::nullopt));
    }
    Append(steps, 2, Tone(6900.0, -31.0));
    steps.push_back(Tone(6900.0, -31.0, 102.0));  // the trough with the onset, 11 dB down
    for (int i = 0; i < 60; ++i) {
      const bool trough = beating && i % 7 == 3;
      steps.push_back(Tone(6900.0, trough ? -27.0 : -20.0, trough ? std::optional<double>(103.0 + i) : std::nullopt));
    }
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps);
    ASSERT_EQ(events.size(), beating ? 2u : 3u) << beating;
    if (!beating) {
      EXPECT_DOUBLE_EQ(events[1].timeCs, 102.0);
    }
  }
}

// A bow changing direction on the same pitch: the level hardly dips, but
// the spectrum's shape jumps. Such a jump strikes the note again, dated a
// step before the change peaks (or from an onset just after it), where the
// note goes on about as loud; not without a dip, nor where the level swells
// from the dip (a beat), nor in a note whose timbre moves as much anyway,
// nor in one whose level moves in every step (voices beating).
TEST(StrokeJudge, AJumpOfTimbreWithAShallowDipIsAStroke) {
  struct Case {
    const char* name;
    double dipDb;                    // below the held level, for three steps at the jump
    double afterDb;                  // the level after the jump, against the held -20 dB
    double usualChangeDb;            // the change's swing from step to step before the jump
    std::optional<double> onsetCs;   // an onset near the jump
    std::optional<double> strokeCs;  // none: no stroke
    double levelMoveDb = 0.0;        // the level's move from step to step, up and down in turn
  };
  const Case cases[] = {
      {"a shallow dip", 4.0, -1.0, 0.4, std::nullopt, 62.0},
      {"an onset just after dates it", 4.0, -1.0, 0.4, 64.5, 64.5},
      {"no dip", 0.0, 0.0, 0.4, std::nullopt, std::nullopt},
      {"the level swells after it", 4.0, 3.0, 0.4, std::nullopt, std::nullopt},
      {"the timbre moves as much anyway", 4.0, -1.0, 3.0, std::nullopt, std::nullopt},
      {"the level moves a little in every step", 4.0, -1.0, 0.4, std::nullopt, 62.0, 0.8},
      {"the level moves in every step", 4.0, -1.0, 0.4, std::nullopt, std::nullopt, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    for (int i = 10; i < 140; ++i) {
      const bool dip = i >= 61 && i <= 63;
      const double move = (i % 2 == 0 ? 0.5 : -0.5) * c.levelMoveDb;
      StepFeatures step = Tone(6900.0, dip ? -20.0 - c.dipDb : (i > 63 ? -20.0 + c.afterDb : -20.0) + move);
      step.spectralChangeDb = 2.0 + (i % 2 == 0 ? c.usualChangeDb : -c.usualChangeDb) / 2.0;
      if (i == 63) step.spectralChangeDb = 5.0;
      if (c.onsetCs && i == static_cast<int>(*c.onsetCs)) step.onsetCs = c.onsetCs;
      steps.push_back(step);
    }
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, true);
    ASSERT_EQ(events.size(), c.strokeCs ? 3u : 2u);
    if (c.strokeCs) {
      EXPECT_EQ(events[1].kind, NoteEvent::Kind::kStart);
      EXPECT_DOUBLE_EQ(events[1].timeCs, *c.strokeCs);
    }
  }
}

// A bowed note's level wanders by a few dB, like a choir's beating. A new
// stroke with a jump of timbre and a deep dip, after which the note swells
// again from well below where it was, is struck again nonetheless; the same
// dip where the note goes on as loud stays one of its beats. A vibrato
// swinging the level by 6 dB reads as beats even around a restart: there
// only a dip well below its troughs is a stroke.
TEST(StrokeJudge, ABowRestartingQuieterIsAStrokeThoughTheLevelWanders) {
  struct Case {
    const char* name;
    double troughDb;  // the note's troughs every 7 steps, below its -20 dB
    double dipDb;     // the level at the restart
    double afterDb;   // the level after it, against where it was
    bool struck;
  };
  const Case cases[] = {
      {"a restart, quieter after it", 3.0, -34.0, -5.0, true},
      {"the note goes on as loud", 3.0, -34.0, -1.0, false},
      {"below a vibrato's deep troughs", 6.0, -34.0, -5.0, true},
      {"within reach of them", 6.0, -30.0, -5.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    for (int i = 10; i < 140; ++i) {
      double level = i % 7 == 3 ? -20.0 - c.troughDb : -20.0;
      if (i > 63) level += c.afterDb;
      if (i >= 61 && i <= 63) level = c.dipDb;
      StepFeatures step = Tone(6900.0, level);
      step.spectralChangeDb = i == 63 ? 5.0 : 2.0;
      steps.push_back(step);
    }
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, true);
    ASSERT_EQ(events.size(), c.struck ? 3u : 2u);
    if (c.struck) {
      EXPECT_DOUBLE_EQ(events[1].timeCs, 62.0);
    }
  }
}

// A flute in a room: its level swells and sags slowly by 3 dB, so that a
// restruck note's dip, filled by the room, lies within that course. The new
// attack climbs out of it faster than the note ever climbed, on a still
// pitch, or one moving a little: struck again; so too where the level only
// ripples up and down from one step to the next (a trumpet's high notes).
// The same climb is no stroke where the pitch swings with it (a vibrato
// moving the level) or in a note whose level moves as much from step to
// step anyway (a choir's voices beating).
TEST(StrokeJudge, AnAttackSteeperThanTheCourseIsAStroke) {
  struct Case {
    const char* name;
    double swingCents;  // the pitch's swing around the dip, step to step
    double rippleDb;    // how far the level moves each step, in turns
    double beatDb;      // how far it swings with a beating of 80 ms
    bool struck;
  };
  const Case cases[] = {
      {"a still pitch in a calm note", 0.0, 0.0, 0.0, true},
      {"a pitch moving 8 cents, as a trumpet's struck again", 8.0, 0.0, 0.0, true},
      {"a level rippling from step to step", 0.0, 0.9, 0.0, true},
      {"a pitch swinging with the level", 14.0, 0.0, 0.0, false},
      {"a level beating quickly", 0.0, 0.0, 2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    for (int i = 0; i < 130; ++i) {
      double level = -25.0 + 1.5 * std::sin(i * 2.0 * 3.14159265358979 / 25.0) + (i % 2 == 0 ? c.rippleDb : 0.0) +
                     c.beatDb * std::sin(i * 2.0 * 3.14159265358979 / 8.0);
      std::optional<double> onset;
      if (i >= 56 && i <= 59) level = -26.0 - 1.0 * (i - 55);  // the old note let go: down to -30
      if (i == 60) {
        level = -27.0;  // the new attack climbs 3 dB in a step
        onset = 10.0 + i;
      }
      const double swing = (i >= 55 && i <= 62 && i % 2 == 0) ? c.swingCents : 0.0;
      steps.push_back(Tone(6900.0 + swing, level, onset));
    }
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps);
    ASSERT_EQ(events.size(), c.struck ? 3u : 2u);
    if (c.struck) {
      EXPECT_EQ(events[1].kind, NoteEvent::Kind::kStart);
      EXPECT_NEAR(events[1].timeCs, 70.0, 1.0);
    }
  }
}

// A trumpet's short notes ripple from one step to the next; struck again,
// the new attack climbs steeply only in its third step out of the dip and
// its first reading after the dip scoops 20 cents flat: struck again.
TEST(StrokeJudge, ARipplingNotesAttackMayClimbLateAndScoop) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  for (int i = 0; i < 130; ++i) {
    double level = -25.0 + 1.5 * std::sin(i * 2.0 * 3.14159265358979 / 25.0) + (i % 2 == 0 ? 0.9 : 0.0);
    double cents = 6900.0;
    std::optional<double> onset;
    if (i >= 56 && i <= 59) level = -26.0 - 1.0 * (i - 55);  // the old note let go: down to -30
    if (i == 60) onset = 10.0 + i;
    if (i == 60 || i == 61) level = -29.8 + 0.2 * (i - 60);
    if (i == 62) {
      level = -25.5;  // the new attack climbs 4 dB in its third step
      cents = 6880.0;
    }
    steps.push_back(Tone(cents, level, onset));
  }
  Append(steps, 10, Quiet());
  EXPECT_EQ(Track(steps).size(), 3u);
}

// A decaying note struck again with no gap (a key restruck before it was let
// go) does not dip: its level leaps out of the decay at the onset. A leap as
// steep as an attack is a stroke, also a leap of 5 dB that the note's level
// of 100 ms before nearly reaches; a swell as high but slow, with an onset on
// its way up, and a leap where the pitch swings, are not.
TEST(StrokeJudge, ALeapOutOfTheCourseWithNoDipIsAStroke) {
  struct Case {
    const char* name;
    int leapSteps;      // steps the level takes to climb
    double swingCents;  // the pitch's swing around the onset, step to step
    double decayDb;     // a step, before the leap
    double leapDb;
    double onsetCs;
    bool struck;
  };
  const Case cases[] = {
      {"a steep leap on a still pitch", 2, 0.0, 0.1, 8.0, 61.0, true},
      {"a slow swell", 16, 0.0, 0.1, 8.0, 61.0, false},
      {"a steep leap, the pitch swinging", 2, 20.0, 0.1, 8.0, 61.0, false},
      {"a leap of 5 dB, the onset just before it", 2, 0.0, 0.15, 5.0, 59.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    for (int i = 0; i < 50; ++i) steps.push_back(Tone(6000.0, -20.0 - c.decayDb * i));
    const double low = steps.back().levelDb;
    for (int i = 1; i <= c.leapSteps; ++i) {
      const double swing = i % 2 == 0 ? c.swingCents : 0.0;
      steps.push_back(Tone(6000.0 + swing, low + c.leapDb * i / c.leapSteps,
                           i == 1 ? std::optional<double>(c.onsetCs) : std::nullopt));
    }
    for (int i = 0; i < 40; ++i) steps.push_back(Tone(6000.0, low + c.leapDb - 0.1 * i));
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps);
    ASSERT_EQ(events.size(), c.struck ? 3u : 2u);
    if (c.struck) {
      EXPECT_EQ(events[1].kind, NoteEvent::Kind::kStart);
      EXPECT_NEAR(events[1].timeCs, c.onsetCs, 1.0);
    }
  }
}

// A note struck again with no gap whose level does not move (a trumpet
// tongued at once): its still pitch steps at the onset to the new attack's
// tone, 20 cents off. A pitch that drifts there as a vibrato does, or one
// that was not still before, is no stroke.
TEST(StrokeJudge, AStillPitchSteppingAtAnOnsetIsAStroke) {
  struct Case {
    const char* name;
    double wobbleCents;  // the held pitch's move, step to step, in turns
    int stepsToLand;     // steps the pitch takes to reach its new tone
    bool struck;
  };
  const Case cases[] = {
      {"a still pitch stepping", 0.0, 2, true},
      {"a still pitch drifting", 0.0, 8, false},
      {"a wavering pitch stepping", 6.0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    for (int i = 0; i < 50; ++i) steps.push_back(Tone(6000.0 + (i % 2 == 0 ? c.wobbleCents : 0.0), -20.0));
    for (int i = 0; i < 50; ++i) {
      const double cents = 6000.0 - 20.0 * std::min(1.0, static_cast<double>(i) / c.stepsToLand);
      steps.push_back(Tone(cents, -20.0, i == 0 ? std::optional<double>(60.0) : std::nullopt));
    }
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps);
    ASSERT_EQ(events.size(), c.struck ? 3u : 2u);
    if (c.struck) {
      EXPECT_EQ(events[1].kind, NoteEvent::Kind::kStart);
      EXPECT_NEAR(events[1].timeCs, 60.0, 1.0);
    }
  }
}

// A trumpet's tone rises slowly through its note: readings along that line
// are still, however far apart the first and last lie, and a step off it at
// an onset is a stroke. A vibrato sweeping through its middle lies along a
// line too, too steep for a held tone: where it turns at an onset it is no
// stroke; nor is a step off the line where the level swells (a bow as its
// vibrato sets in). A level that only zigzags from step to step (a ripple
// of the analysis on a trumpet's high note) is calm; one that beats is not.
TEST(StrokeJudge, APitchStillAlongItsDriftSteppingAtAnOnsetIsAStroke) {
  struct Case {
    const char* name;
    double driftCents;  // a step, over the ten steps before the onset
    double afterCents;  // a step, for the four steps after it
    double swellDb;     // the level's rise over the six steps after it
    double rippleDb;    // the level's zigzag, step to step
    double beatDb;      // the level's swing, over twelve steps
    bool struck;
  };
  const Case cases[] = {
      {"a drifting pitch stepping off its line", 0.6, -10.0, 0.0, 0.0, 0.0, true},
      {"a sweeping pitch turning", 3.0, -8.0, 0.0, 0.0, 0.0, false},
      {"a drifting pitch stepping as the level swells", 0.6, -10.0, 5.0, 0.0, 0.0, false},
      {"a drifting pitch stepping, the level rippling", 0.6, -10.0, 0.0, 1.8, 0.0, true},
      {"a drifting pitch stepping, the level beating", 0.6, -10.0, 0.0, 0.0, 3.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    auto levelAt = [&c](int i) {
      return -20.0 + (i % 2 == 0 ? c.rippleDb : 0.0) + c.beatDb * std::sin(i * 2.0 * 3.14159265358979 / 12.0);
    };
    double cents = 6000.0;
    for (int i = 0; i < 40; ++i) steps.push_back(Tone(cents, levelAt(i)));
    for (int i = 40; i < 50; ++i) steps.push_back(Tone(cents += c.driftCents, levelAt(i)));
    for (int i = 0; i < 50; ++i) {
      if (i < 4) cents += c.afterCents;
      const double level = levelAt(50 + i) + c.swellDb * std::min(i, 6) / 6.0;
      steps.push_back(Tone(cents, level, i == 0 ? std::optional<double>(60.0) : std::nullopt));
    }
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps);
    ASSERT_EQ(events.size(), c.struck ? 3u : 2u);
    if (c.struck) {
      EXPECT_NEAR(events[1].timeCs, 60.0, 1.0);
    }
  }
}

// A clarinet struck again with no gap: the onset detector fires as the old
// note is let go, and the level falls to a gap two steps later, where the
// spectrum's shape jumps, and comes back a little louder. In a calm note
// that gap is a stroke however the note goes on; a shallow fall there is a
// swell, and a gap as deep in a level moving in every step (a choir's
// beating voices) is no stroke either.
TEST(StrokeJudge, AGapAtAJumpOfTimbreInACalmNoteIsAStroke) {
  struct Case {
    const char* name;
    double gapDb;       // below the note's level
    double restlessDb;  // the level's move, step to step, before the onset
    bool struck;
  };
  const Case cases[] = {
      {"a gap, the note coming back louder", 15.0, 0.0, true},
      {"a shallow fall", 6.0, 0.0, false},
      {"a gap in a level moving in every step", 15.0, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    for (int i = 0; i < 40; ++i) steps.push_back(Tone(6000.0, -20.0 - (i % 2 == 0 ? c.restlessDb : 0.0)));
    steps.push_back(Tone(6000.0, -20.0, 50.5));
    steps.push_back(Tone(6000.0, -20.0));
    steps.push_back(Tone(6000.0, -20.0 - c.gapDb));
    steps.back().spectralChangeDb = 4.5;
    steps.push_back(Tone(6000.0, -20.0 - c.gapDb / 2.0));
    steps.back().spectralChangeDb = 5.5;
    steps.push_back(Tone(6000.0, -19.0));
    steps.back().spectralChangeDb = 3.0;
    Append(steps, 40, Tone(6000.0, -19.0));
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps);
    ASSERT_EQ(events.size(), c.struck ? 3u : 2u);
    if (c.struck) {
      EXPECT_NEAR(events[1].timeCs, 52.0, 1.0);
    }
  }
}

// A flute struck again soon after it was let go: its level, wandering a
// little, falls quickly into a dip of 3.6 dB that the wandering explains,
// its pitch held still, and climbs out more slowly than an attack; the onset
// comes as it climbs. That is a stroke; the same dip sunk into slowly, or
// with the pitch moving through it, is not.
TEST(StrokeJudge, ANoteLetGoQuicklyIntoADipOnAStillPitchIsStruckAgain) {
  struct Case {
    const char* name;
    int fallSteps;       // steps the level takes to fall into the dip
    double wobbleCents;  // the pitch's move through the dip, step to step
    bool struck;
  };
  const Case cases[] = {
      {"let go quickly", 2, 0.0, true},
      {"sunk into slowly", 7, 0.0, false},
      {"let go quickly, the pitch moving", 2, 4.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    auto wander = [](int i) { return -20.0 + 1.0 * std::sin(i * 2.0 * 3.14159265358979 / 25.0); };
    int i = 0;
    for (; i < 50 - c.fallSteps; ++i) steps.push_back(Tone(6000.0, wander(i)));
    const double from = wander(i);
    for (int k = 1; k <= c.fallSteps; ++k, ++i) {
      steps.push_back(Tone(6000.0 + (k % 2 == 0 ? c.wobbleCents : 0.0), from + (-23.6 - from) * k / c.fallSteps));
    }
    const double climb[] = {-23.6, -22.0, -20.6, -19.6};
    for (int k = 0; k < 4; ++k, ++i) {
      steps.push_back(Tone(6000.0 + (k % 2 == 0 ? c.wobbleCents : 0.0), climb[k],
                           k == 2 ? std::optional<double>(10.0 + i) : std::nullopt));
    }
    for (; i < 100; ++i) steps.push_back(Tone(6000.0, wander(i) + 0.4));
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps);
    ASSERT_EQ(events.size(), c.struck ? 3u : 2u);
    if (c.struck) {
      EXPECT_NEAR(events[1].timeCs, 62.0, 1.5);
    }
  }
}

// A flute's F5 with a tremolo of about 4 Hz and 8 dB, as heard (dB a step
// from its onset): its level swells out of the attack to a crest at step
// 25, sinks slowly into a trough at step 48 where the onset detector fires
// (step 51), and climbs out of it about as steeply as it rose.
constexpr double kTremoloDb[] = {-42.5, -43.9, -45.3, -46.0, -44.2, -46.9, -44.4, -45.7, -43.9, -43.8, -43.3, -42.0,
                                 -42.2, -41.5, -42.4, -42.4, -42.7, -41.0, -40.0, -38.7, -37.7, -36.5, -35.8, -34.8,
                                 -34.6, -34.3, -34.6, -34.6, -35.1, -35.3, -36.2, -37.1, -37.6, -38.2, -38.3, -38.1,
                                 -38.1, -38.0, -38.3, -38.6, -39.2, -39.2, -40.1, -40.1, -40.9, -40.5, -41.3, -41.5,
                                 -42.5, -42.3, -42.1, -40.4, -38.5, -36.3, -34.8, -34.3, -34.4, -34.7, -35.2, -35.5,
                                 -35.5, -36.1, -36.9, -38.1, -39.6, -41.3, -43.6};
constexpr int kTremoloOnsetStep = 51;

// That trough is no stroke; the same trough reached by letting the note go
// quickly (a restroke), left by a climb far steeper than the swell, or well
// deeper than the note came to since its attack (a stroke amid a swing), is.
TEST(StrokeJudge, ATroughOfTheLevelsSwingIsNoStroke) {
  struct Case {
    const char* name;
    int letGoFrom;    // 0: as heard; else held at the crest from step 13 to this one, then down in 4 steps
    double climbDb;   // 0: as heard; else the climb out of the trough from the onset on, per step
    double deeperDb;  // the fall to the trough stretched this much deeper
    bool struck;
  };
  const Case cases[] = {
      {"a tremolo's trough", 0, 0.0, 0.0, false},
      {"let go quickly", 46, 0.0, 0.0, true},
      {"left by a steep attack", 0, 5.0, 0.0, true},
      {"deeper than the note came to before", 0, 0.0, 4.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    const int count = static_cast<int>(std::size(kTremoloDb));
    for (int i = 0; i < count; ++i) {
      double level = kTremoloDb[i];
      if (c.deeperDb > 0.0 && i > 25) {
        const double trough = kTremoloDb[48] - c.deeperDb;
        level = i < kTremoloOnsetStep ? -34.3 + (level + 34.3) * (trough + 34.3) / (kTremoloDb[48] + 34.3)
                                      : std::min(level, trough + 2.0 * (i - 50));  // climbing out as steeply
      }
      if (c.letGoFrom > 0 && i > 12 && i < c.letGoFrom + 4) {
        level = i < c.letGoFrom ? -34.3 : -34.3 + (kTremoloDb[48] + 34.3) * (i - c.letGoFrom + 1) / 4.0;
      }
      if (c.climbDb > 0.0 && i >= kTremoloOnsetStep) level = std::min(-34.3, kTremoloDb[48] + c.climbDb * (i - 50));
      const bool onset = i == 0 || i == kTremoloOnsetStep;
      steps.push_back(Tone(6500.0, level, onset ? std::optional<double>(10.0 + i) : std::nullopt));
    }
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps);
    ASSERT_EQ(events.size(), c.struck ? 3u : 2u);
    if (c.struck) {
      EXPECT_EQ(events[1].kind, NoteEvent::Kind::kStart);
      EXPECT_NEAR(events[1].timeCs, 10.0 + kTremoloOnsetStep, 4.0);
    }
  }
}

// A flute's vibrato swings its pitch with its tremolo: a held note sinks
// into a trough out of its steady course, quickly at the end, the onset
// detector firing there, its pitch falling with the level and rising with
// it again. That trough is no stroke; the same trough on a held pitch, with
// the pitch swinging against the level, or deeper than a tremolo's, is.
TEST(StrokeJudge, ATroughThePitchSwingsWithIsNoStroke) {
  struct Case {
    const char* name;
    double centsPerDb;  // how the pitch follows the level: 0 held, below 0 against it
    double troughDb;    // the trough's level, from a crest of -20 dB
    bool struck;
  };
  const Case cases[] = {
      {"the pitch swinging with the level", 4.0, -27.0, false},
      {"a held pitch", 0.0, -27.0, true},
      {"the pitch swinging against the level", -4.0, -27.0, true},
      {"deeper than a tremolo's trough", 4.0, -29.8, true},
  };
  constexpr int kTroughStep = 55;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    for (int i = 0; i < 100; ++i) {
      // Steady, then down by a share of the trough's depth over 4 steps and
      // the rest over the last 6; back up over 4.
      const double depth = -20.0 - c.troughDb;
      double level = -20.0;
      if (i > kTroughStep - 10 && i <= kTroughStep - 6) level = -20.0 - 0.15 * depth * (i - kTroughStep + 10) / 4.0;
      if (i > kTroughStep - 6 && i <= kTroughStep) level = -20.0 - depth * (0.15 + 0.85 * (i - kTroughStep + 6) / 6.0);
      if (i > kTroughStep && i < kTroughStep + 4) level = c.troughDb + depth * (i - kTroughStep) / 4.0;
      const bool onset = i == 0 || i == kTroughStep;
      steps.push_back(Tone(6900.0 + c.centsPerDb * (level + 23.0), level,
                           onset ? std::optional<double>(10.0 + i) : std::nullopt));
    }
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps);
    ASSERT_EQ(events.size(), c.struck ? 3u : 2u);
    if (c.struck) {
      EXPECT_NEAR(events[1].timeCs, 10.0 + kTroughStep, 4.0);
    }
  }
}

// A bow's new stroke may begin softer than the old one ended: at the onset
// the level has not dipped yet; it falls over the next steps to well below
// the note's wandering course and swells again from there, the new stroke
// going on quieter. Struck again at the onset. A fall as shallow as a held
// note's sag in a room, or one that does not swell again (the note fading
// on), is no stroke; nor is an onset placed early, before the fall, where a
// later one lies at its trough: that one dates the stroke.
TEST(StrokeJudge, AFallOutOfTheCourseThatSwellsAgainIsAStroke) {
  struct Case {
    const char* name;
    double fallDb;   // the trough, below the old level
    double swellDb;  // how far the level climbs out of it
    bool laterOnset;
    std::optional<double> strokeCs;
  };
  const Case cases[] = {
      {"a deep fall that swells again", 9.0, 3.0, false, 70.0},
      {"a shallow fall", 4.0, 3.0, false, std::nullopt},
      {"a fall that does not swell again", 9.0, 0.0, false, std::nullopt},
      {"a later onset at the trough", 9.0, 3.0, true, 74.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    for (int i = 0; i < 130; ++i) {
      double level = -25.0 + 1.5 * std::sin(i * 2.0 * 3.14159265358979 / 25.0);
      std::optional<double> onset;
      if (i == 60) onset = 10.0 + i;
      if (i == 64 && c.laterOnset) onset = 10.0 + i;
      if (i >= 61 && i <= 64) level = -25.0 - c.fallDb * (i - 60) / 4.0;  // the old stroke let go
      if (i > 64) level = -25.0 - c.fallDb + std::min(c.swellDb, (i - 64) * 1.0);
      steps.push_back(Tone(6900.0, level, onset));
    }
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps);
    ASSERT_EQ(events.size(), c.strokeCs ? 3u : 2u);
    if (c.strokeCs) {
      EXPECT_EQ(events[1].kind, NoteEvent::Kind::kStart);
      EXPECT_NEAR(events[1].timeCs, *c.strokeCs, 1.0);
    }
  }
}

// A note struck again at an onset where its level tells nothing (no dip, a
// calm level) still stops repeating at its period for a step or two: its new
// attack's scrape over the old one's tail. Not where that
// comes only later (the next attack after the old note's release), nor in a
// note whose level moves in every step (voices beating), nor where the note
// never repeated well.
TEST(StrokeJudge, ANoteStruckAgainStopsRepeatingAtItsPeriodAtTheOnset) {
  struct Case {
    const char* name;
    int breakAfterSteps;   // the mismatch rises this many steps after the onset
    double breakMismatch;  // to this
    double heldMismatch;   // from what it is in the note before
    double restlessDb;     // the level moves up and down by this in every step
    bool struck;
  };
  const Case cases[] = {
      {"a break at the onset", 1, 0.12, 0.004, 0.0, true},
      {"no break", 1, 0.004, 0.004, 0.0, false},
      {"a break 40 ms on", 4, 0.12, 0.004, 0.0, false},
      {"a break in a note that never repeated well", 1, 0.12, 0.06, 0.0, false},
      {"a break where voices beat", 1, 0.12, 0.004, 3.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    for (int i = 0; i < 110; ++i) {
      const double level = -20.0 + (i % 2 == 0 ? 0.5 : -0.5) * c.restlessDb;
      StepFeatures step = Tone(6000.0, level, i == 63 ? std::optional<double>(73.5) : std::nullopt);
      step.periodMismatch = c.heldMismatch;
      if (i == 63 + c.breakAfterSteps || i == 64 + c.breakAfterSteps) step.periodMismatch = c.breakMismatch;
      steps.push_back(step);
    }
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps);
    ASSERT_EQ(events.size(), c.struck ? 3u : 2u);
    if (c.struck) {
      EXPECT_EQ(events[1].kind, NoteEvent::Kind::kStart);
      EXPECT_DOUBLE_EQ(events[1].timeCs, 73.5);
    }
  }
}
}  // namespace

// The starts of the notes tracked over `steps`.
std::vector<double> StartsOf(const std::vector<StepFeatures>& steps, const NoteTrackerSettings& settings) {
  std::vector<double> starts;
  for (const NoteEvent& e : Track(steps, settings)) {
    if (e.kind == NoteEvent::Kind::kStart) starts.push_back(e.timeCs);
  }
  return starts;
}

// A sixteenth after a move, struck again with a gap whose new attack scoops
// 30 cents (no quick repeat): in a take whose notes settle fast it is a
// stroke; where the take's settling is not known, the move still settles.
TEST(StrokeJudge, AFastTakeIsStruckAgainSoonAfterAMove) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 40, Tone(6900.0, -20.0));
  Append(steps, 11, Tone(7100.0, -20.0));  // moved to at step 50
  Append(steps, 2, Tone(7100.0, -40.0));
  steps.push_back(Tone(7100.0, -36.0, 63.0));  // 130 ms after the move
  Append(steps, 2, Tone(7130.0, -21.0));
  Append(steps, 40, Tone(7100.0, -20.0));
  Append(steps, 10, Quiet());
  EXPECT_EQ(StartsOf(steps, SettingsFor(TakeSettling{})).size(), 3u);
  EXPECT_EQ(StartsOf(steps, NoteTrackerSettings{}).size(), 2u);
}

// A flute's sixteenth struck again after a move has settled: let go 40 ms
// before the onset of its new attack, on a still pitch, its level falls
// 2 dB a step into the dip. Judged against its course up to where it
// began to fall, the dip lies well below it; with the fall taken as its
// course it would not. A vibrato swinging the pitch 20 cents through the
// same fall keeps the fall in the course.
TEST(StrokeJudge, ANoteLetGoIsJudgedAgainstItsCourseBeforeTheFall) {
  struct Case {
    const char* name;
    double swingCents;  // the pitch's move through the fall
    int courseFallSteps;
    bool struck;
  };
  const Case cases[] = {
      {"let go on a still pitch", 5.0, StrokeSettings{}.courseFallSteps, true},
      {"the fall taken as its course", 5.0, 0, false},
      {"a vibrato's swing", 20.0, StrokeSettings{}.courseFallSteps, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 30, Tone(6700.0, -35.5));
    Append(steps, 2, Tone(6700.0, -60.0));  // a gap: struck again at step 42
    steps.push_back(Tone(6700.0, -45.0, 42.0));
    for (const double level : {-40.0, -37.0, -35.8, -35.5, -35.6, -35.4, -35.5, -35.7, -35.5, -35.4, -35.6}) {
      steps.push_back(Tone(6700.0, level));
    }
    const double fall[] = {-36.2, -37.8, -40.2, -41.6, -42.2};  // steps 54 to 58
    for (int k = 0; k < 5; ++k) steps.push_back(Tone(6700.0 - c.swingCents * k / 4.0, fall[k]));
    StepFeatures attack = Tone(6700.0 - c.swingCents, -40.5);
    steps.push_back(attack);
    attack = Tone(6700.0, -38.6, 60.3);  // heard at step 60, begun at 58
    attack.attackCs = 58.0;
    steps.push_back(attack);
    Append(steps, 30, Tone(6700.0, -35.5));
    Append(steps, 10, Quiet());
    NoteTrackerSettings settings = SettingsFor(TakeSettling{});
    settings.strokes.courseFallSteps = c.courseFallSteps;
    const std::vector<double> starts = StartsOf(steps, settings);
    ASSERT_EQ(starts.size(), c.struck ? 3u : 2u);
    if (c.struck) {
      EXPECT_GE(starts.back(), 58.0);
      EXPECT_LE(starts.back(), 60.3);
    }
  }
}

// A quick repeat struck with a gap and followed, 100 ms on, by the next
// note: its pitch is read before that note's onset, where the note came back
// as loud; a release fading 5 dB below where the note was is read as late
// as the look-ahead shows, the next note's pitch, and is no stroke.
TEST(StrokeJudge, AQuickRepeatsPitchIsReadBeforeTheNextNote) {
  for (const double backDb : {0.0, -5.0}) {
    SCOPED_TRACE(backDb);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 40, Tone(6900.0, -20.0));
    Append(steps, 2, Tone(6900.0, -40.0));
    steps.push_back(Tone(6900.0, -36.0, 52.0));
    Append(steps, 9, Tone(6900.0, -20.0 + backDb));
    steps.push_back(Tone(7100.0, -20.0 + backDb, 62.0));  // the next note
    Append(steps, 30, Tone(7100.0, -20.0 + backDb));
    Append(steps, 10, Quiet());
    const std::vector<double> starts = StartsOf(steps, SettingsFor(TakeSettling{}));
    EXPECT_EQ(starts.size(), backDb == 0.0 ? 3u : 2u);
  }
}

// An onset heard only steps after its attack began (a reed's after a gap):
// the gap before the attack is the stroke's dip, though the level has
// nearly come back by the steps just before the onset.
TEST(StrokeJudge, TheDipOfAStrokeMayLieBeforeItsAttackBegan) {
  for (const double attackCs : {51.5, 55.0}) {
    SCOPED_TRACE(attackCs);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 40, Tone(6900.0, -20.0));
    Append(steps, 2, Tone(6900.0, -38.0));
    for (const double level : {-21.0, -20.5}) steps.push_back(Tone(6900.0, level));
    steps.push_back(Tone(6900.0, -20.2));
    StepFeatures onset = Tone(6900.0, -20.0, 55.0);
    onset.attackCs = attackCs;
    steps.push_back(onset);
    Append(steps, 40, Tone(6900.0, -20.0));
    Append(steps, 10, Quiet());
    const std::vector<double> starts = StartsOf(steps, SettingsFor(TakeSettling{}));
    ASSERT_EQ(starts.size(), attackCs < 55.0 ? 2u : 1u);
  }
}

// A note let go that stops falling a step before its onset is heard, at the
// trough's lowest step, was struck where it stopped falling (a flute struck
// again with no gap, heard late); where it fell straight into the onset's
// step, at the onset.
TEST(StrokeJudge, AStrokeHeardAtTheBottomOfItsDipBeganWhereTheLevelStoppedFalling) {
  struct Case {
    double bottomDb;  // the step before the onset's, which lies at -32 dB
    double startCs;
  };
  for (const Case& c : {Case{-31.5, 52.5}, Case{-28.5, 53.0}}) {
    SCOPED_TRACE(c.bottomDb);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 40, Tone(6900.0, -20.0));
    for (const double level : {-24.0, -28.0, c.bottomDb}) steps.push_back(Tone(6900.0, level));
    steps.push_back(Tone(6900.0, -32.0, 53.0));
    Append(steps, 40, Tone(6900.0, -20.0));
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, true);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_DOUBLE_EQ(events[1].timeCs, c.startCs);
  }
}

// A dip at an onset followed by another pitch for 50 ms, then the note's
// again (a passing note too short to hold, as a trill's): the onset was that
// note's, and no stroke of the note.
TEST(StrokeJudge, NoStrokeWhereAnotherPitchHoldsBeforeTheStrokesPitchIsRead) {
  for (const double passingCents : {6900.0, 6700.0}) {
    SCOPED_TRACE(passingCents);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 40, Tone(6900.0, -20.0));
    Append(steps, 2, Tone(6900.0, -27.0));
    steps.push_back(Tone(6900.0, -27.0, 52.0));
    Append(steps, 5, Tone(passingCents, -20.0));
    Append(steps, 40, Tone(6900.0, -20.0));
    Append(steps, 10, Quiet());
    const std::vector<double> starts = StartsOf(steps, SettingsFor(TakeSettling{}));
    EXPECT_EQ(starts.size(), passingCents == 6900.0 ? 2u : 1u);
  }
}

// A note moved to may still swell steeply 140 ms on and more (a flute's in
// a room): a leap of its level with no dip 200 ms after the move is no
// stroke, in a take whose notes settle fast; the same leap 460 ms after it
// is.
TEST(StrokeJudge, NoLeapIsAStrokeWhileAMoveMayStillSwell) {
  for (const int after : {14, 40}) {
    SCOPED_TRACE(after);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 40, Tone(6900.0, -20.0));
    for (int i = 0; i < after; ++i) steps.push_back(Tone(7100.0, -20.0 - 0.1 * i));
    const double low = steps.back().levelDb;
    steps.push_back(Tone(7100.0, low + 4.0, 50.0 + after + 0.5));
    steps.push_back(Tone(7100.0, low + 8.0));
    for (int i = 0; i < 40; ++i) steps.push_back(Tone(7100.0, low + 8.0 - 0.1 * i));
    Append(steps, 10, Quiet());
    const std::vector<double> starts = StartsOf(steps, SettingsFor(TakeSettling{}));
    EXPECT_EQ(starts.size(), after < 22 ? 2u : 3u);
  }
}

// A trumpet's repeats on one pitch, each let go into a dip at its onset: the
// first comes too early in the note to know its course, and its attack's
// pitch scoops, so it is missed; the next, as deep, is judged against the
// course without that first dip and is a stroke. With the first dip left in
// the course it widens its wandering and the next is missed too.
TEST(StrokeJudge, AMissedRepeatsDipIsLeftOutOfTheCourse) {
  for (const double earlierDipDb : {StrokeSettings{}.earlierDipDb, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(earlierDipDb);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 5, Tone(6900.0, -20.0));
    // Let go over two steps as its tone rises 6 cents (no quick let-go), the
    // new attack climbing out no more steeply.
    auto repeat = [&steps](double scoopCents, double onsetCs) {
      steps.push_back(Tone(6902.0, -21.0));
      steps.push_back(Tone(6904.0, -23.0));
      steps.push_back(Tone(6906.0 + scoopCents, -25.0, onsetCs));
      for (const double level : {-23.5, -22.0, -21.0}) steps.push_back(Tone(6906.0 + scoopCents, level));
    };
    repeat(15.0, 17.0);  // steps 15 to 20
    Append(steps, 19, Tone(6900.0, -20.0));
    repeat(0.0, 41.0);  // steps 39 to 44
    Append(steps, 30, Tone(6900.0, -20.0));
    Append(steps, 10, Quiet());
    NoteTrackerSettings settings;
    settings.strokes.earlierDipDb = earlierDipDb;
    const std::vector<double> starts = StartsOf(steps, settings);
    ASSERT_EQ(starts.size(), std::isfinite(earlierDipDb) ? 2u : 1u);
    if (starts.size() == 2) {
      EXPECT_DOUBLE_EQ(starts.back(), 41.0);
    }
  }
}

// A repeat missed early in a note (its pitch scooping) climbs back over four
// steps of 2 dB; the next one, in the note's slow decay, dips within the
// course and climbs out 3 dB in a step. Against the course with the first
// attack's climbs that is no steeper than the note climbed; with them left
// out it is an attack.
TEST(StrokeJudge, AMissedRepeatsAttackIsLeftOutOfTheCourse) {
  for (const double earlierDipDb : {StrokeSettings{}.earlierDipDb, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(earlierDipDb);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 5, Tone(6900.0, -20.0));
    steps.push_back(Tone(6900.0, -21.0));
    steps.push_back(Tone(6900.0, -22.5));
    steps.push_back(Tone(6915.0, -23.0, 17.0));  // missed: too early, its pitch scooping
    for (const double level : {-21.0, -19.0, -17.0, -15.0}) steps.push_back(Tone(6915.0, level));
    for (int i = 0; i < 20; ++i) steps.push_back(Tone(6900.0, -15.0 - 0.1 * i));  // steps 22 to 41
    steps.push_back(Tone(6900.0, -18.5));
    steps.push_back(Tone(6900.0, -18.5, 43.0));
    steps.push_back(Tone(6900.0, -15.5));  // 3 dB in a step
    for (int i = 0; i < 30; ++i) steps.push_back(Tone(6900.0, -15.4 - 0.1 * i));
    Append(steps, 10, Quiet());
    NoteTrackerSettings settings;
    settings.strokes.earlierDipDb = earlierDipDb;
    const std::vector<double> starts = StartsOf(steps, settings);
    ASSERT_EQ(starts.size(), std::isfinite(earlierDipDb) ? 2u : 1u);
    if (starts.size() == 2) {
      EXPECT_DOUBLE_EQ(starts.back(), 43.0);
    }
  }
}
