// Onset dating: where a note found by its steady pitch began, on made-up
// steps through the note tracker.
#include "tools/zelqmidi/listen/onset_dating.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "listen/tracker_steps.h"

namespace {

// A note after silence begins where the sound rises, although its pitch
// holds only later; a move to a new pitch begins where the pitch leaves the
// note, not where a vibrato of 40 cents first swings as far; the vibrato
// keeps one note, whose pitch is its median. These readings do not lag
// behind the sound as a detector's do.
TEST(OnsetDating, DatesNotesFromTheirOnsets) {
  NoteTrackerSettings instant;
  instant.strokes.pitchLagSteps = instant.onsets.shortestLagSteps;
  instant.onsets.slowPitchLagSteps = instant.onsets.shortestLagSteps;
  std::vector<StepFeatures> steps;
  Append(steps, 20, Quiet());
  Append(steps, 2, Tone(7300 + 300.0, -30.0));  // the attack reads another pitch
  for (int i = 0; i < 40; ++i) steps.push_back(Tone(6900 + 40.0 * std::sin(i * 0.6)));
  for (double cents : {6850.0, 6790.0, 6730.0}) steps.push_back(Tone(cents));  // the glide out of it, from 62
  Append(steps, 30, Tone(6700.0 + 5.0));
  Append(steps, 20, Quiet());  // from 95
  const std::vector<NoteEvent> events = Track(steps, instant);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, NoteEvent::Kind::kStart);
  EXPECT_DOUBLE_EQ(events[0].timeCs, 20.0);
  EXPECT_NEAR(events[0].pitchCents, 6900, 10);
  EXPECT_EQ(events[1].kind, NoteEvent::Kind::kStart);
  EXPECT_DOUBLE_EQ(events[1].timeCs, 62.0);
  EXPECT_EQ(events[1].pitchCents, 6705);
  EXPECT_EQ(events[2].kind, NoteEvent::Kind::kEnd);
  EXPECT_DOUBLE_EQ(events[2].timeCs, 95.0);
}

// The onset of a new pitch lies after the old note has ended: an onset the
// detector heard where the old note fell away, while its pitch was still
// read, does not date the new one.
TEST(OnsetDating, ANewPitchBeginsAfterTheOldOneIsLastHeard) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 48, Tone(7100.0, -37.0));
  steps.push_back(Tone(7100.0, -37.0, 58.3));  // the old note lets go
  Append(steps, 2, Tone(7100.0, -37.0));
  for (double level : {-41.0, -44.0, -47.0, -50.0}) steps.push_back(Tone(7100.0, level));
  steps.push_back(Tone(7100.0, -44.0, 64.9));  // the new note's attack, still read as the old pitch
  Append(steps, 1, Tone(7100.0, -37.0));
  StepFeatures unpitched;  // loud, but no pitch found
  unpitched.levelDb = -37.0;
  steps.push_back(unpitched);
  Append(steps, 30, Tone(7380.0, -37.0));
  Append(steps, 10, Quiet());
  const std::vector<NoteEvent> events = Track(steps);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].kind, NoteEvent::Kind::kStart);
  EXPECT_EQ(events[1].pitchCents, 7380);
  EXPECT_DOUBLE_EQ(events[1].timeCs, 64.9);
}

// A new pitch or a stroke on the same pitch is dated from where the attack
// of its onset began (a slow attack reaches the onset detector's peak steps
// later), else from the onset itself.
TEST(OnsetDating, NotesAreDatedFromTheirOnsetsAttack) {
  for (const std::optional<double> attack : {std::optional<double>(), std::optional<double>(61.5)}) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 40, Tone(6000.0, -20.0));
    Append(steps, 3, Tone(6000.0, -28.0));
    StepFeatures stroke = Tone(6000.0, -27.0, 53.5);
    if (attack) stroke.attackCs = *attack - 10.0;
    steps.push_back(stroke);
    Append(steps, 10, Tone(6000.0, -20.0));
    StepFeatures change = Tone(6000.0, -20.0, 64.9);  // still read as the old pitch
    change.attackCs = attack;
    steps.push_back(change);
    Append(steps, 3, Tone(6000.0, -20.0));
    Append(steps, 30, Tone(6300.0, -20.0));
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, true);  // no grid point written yet
    ASSERT_EQ(events.size(), 4u);
    EXPECT_DOUBLE_EQ(events[1].timeCs, attack ? 51.5 : 53.5);
    EXPECT_EQ(events[2].pitchCents, 6300);
    EXPECT_DOUBLE_EQ(events[2].timeCs, attack ? 61.5 : 64.9);
  }
}

// An onset where the old note lets go, its level still falling, dates
// neither a stroke nor a new pitch: their attack follows the dip, where the
// level leaps.
TEST(OnsetDating, AnOnsetWhereTheOldNoteLetsGoDatesTheAttackAfterTheDip) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 40, Tone(6000.0, -20.0));
  steps.push_back(Tone(6000.0, -26.0, 50.2));  // struck again after letting go
  for (double level : {-30.0, -34.0, -38.0}) steps.push_back(Tone(6000.0, level));
  Append(steps, 40, Tone(6000.0, -20.0));      // from 54
  steps.push_back(Tone(6000.0, -26.0, 94.4));  // a new pitch after letting go
  for (double level : {-32.0, -38.0}) steps.push_back(Tone(6000.0, level));
  Append(steps, 30, Tone(6300.0, -20.0));  // from 97
  Append(steps, 10, Quiet());
  const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, true);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_DOUBLE_EQ(events[1].timeCs, 53.5);
  EXPECT_EQ(events[2].pitchCents, 6300);
  EXPECT_DOUBLE_EQ(events[2].timeCs, 96.5);
}

// A new pitch without an onset heard, read steady only long after the old
// one was last read (a slow voice), began once the detector let go of the
// old one, not a usual detector's lag before it held.
TEST(OnsetDating, ASlowNewPitchBeginsWhereTheOldOneWasLastRead) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 50, Tone(6000.0, -20.0));  // last read at 59
  StepFeatures unpitched;
  unpitched.levelDb = -20.0;
  Append(steps, 10, unpitched);
  Append(steps, 30, Tone(6300.0, -20.0));  // steady from 70
  Append(steps, 10, Quiet());
  const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, true);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].pitchCents, 6300);
  EXPECT_DOUBLE_EQ(events[1].timeCs, 59.0 - NoteTrackerSettings{}.onsets.readingLagSteps);  // not 63
}

// A slow attack against the old note's tail: the detector reads the new
// pitch (or near it) twice, then the old one again for a few steps, then the
// new one for good. The onset heard before the new pitch was first read
// dates it. A lone reading of the new pitch amid the old tail is a stray: the
// old readings around it still bound the start.
TEST(OnsetDating, TheOldPitchReadAgainInANewNoteDoesNotPutItsStartOff) {
  for (const bool readTwice : {true, false}) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 50, Tone(7100.0, -38.0));      // last plainly held at 59
    steps.push_back(Tone(7100.0, -44.0, 60.3));  // the new note's onset, still read as the old pitch
    Append(steps, 3, Tone(7100.0, -44.0));
    steps.push_back(Tone(readTwice ? 7215.0 : 7100.0, -40.0));  // 64 and 65: nearer the new pitch than the old
    steps.push_back(Tone(readTwice ? 7240.0 : 7100.0, -40.0));
    steps.push_back(Tone(7115.0, -38.0));
    steps.push_back(Tone(7290.0, -38.0));
    Append(steps, 4, Tone(7110.0, -38.0));   // the old tail, last at 71
    Append(steps, 30, Tone(7285.0, -38.0));  // steady from 72
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, true);
    ASSERT_EQ(events.size(), 3u) << readTwice;
    EXPECT_EQ(events[1].pitchCents, 7285) << readTwice;
    if (readTwice) {
      EXPECT_DOUBLE_EQ(events[1].timeCs, 60.3);
    } else {
      EXPECT_DOUBLE_EQ(events[1].timeCs, 71.0 - NoteTrackerSettings{}.onsets.readingLagSteps);
    }
  }
}

// A slow attack under the old note's release: the detector reads the old
// pitch long after the new note's onset (to 70), but the pitch heard under
// it is the new one from 62, and the onset heard at 60.3 dates it. Without
// that, or with another pitch heard under it, the old readings bound its
// start, as the detector lets go of them. An onset heard only at 67.2 (the
// detector's peak late on a slow attack) came after the new pitch was heard
// on its pitch: the new note began where it was heard (less the lag of the
// pitch heard under the old note); heard 45 cents off it (a partial left
// ringing), that onset still dates it.
TEST(OnsetDating, ANewPitchHeardUnderTheOldOneIsDatedFromItsOnset) {
  struct Case {
    std::optional<double> underCents;
    double onsetCs;
    double startCs;
  };
  const OnsetDatingSettings settings;
  const double boundCs = 70.0 - settings.readingLagSteps;
  const double heardCs = 62.0 - settings.underLagSteps;
  for (const Case& c : {Case{7300.0, 60.3, 60.3}, Case{std::nullopt, 60.3, boundCs}, Case{7900.0, 60.3, boundCs},
                        Case{7300.0, 67.2, heardCs}, Case{7345.0, 67.2, 67.2}}) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 50, Tone(7100.0, -30.0));
    for (int i = 60; i <= 70; ++i) {
      StepFeatures old = Tone(7100.0, -30.0);
      if (i == static_cast<int>(c.onsetCs)) old.onsetCs = c.onsetCs;  // the new note's onset
      if (i >= 62) old.underCents = c.underCents;
      steps.push_back(old);
    }
    Append(steps, 30, Tone(7300.0, -30.0));  // steady from 71
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, true);
    ASSERT_EQ(events.size(), 3u) << c.startCs;
    EXPECT_EQ(events[1].pitchCents, 7300);
    EXPECT_DOUBLE_EQ(events[1].timeCs, c.startCs) << c.underCents.value_or(0.0) << " " << c.onsetCs;
  }
}
// No onset heard, and the old pitch read on for 23 steps after the new one
// was first heard under it, on its pitch (a slow voice's new note swelling
// under a long release): the new note began where it was heard, not a slow
// voice's pitch lag before its steady pitch.
TEST(OnsetDating, ANewPitchHeardUnderTheOldOneWithoutAnOnsetBeginsWhereItWasHeard) {
  const OnsetDatingSettings settings;
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 52, Tone(7100.0, -30.0));
  for (int i = 62; i <= 84; ++i) {
    StepFeatures old = Tone(7100.0, -30.0);
    old.underCents = 7300.0;
    steps.push_back(old);
  }
  Append(steps, 30, Tone(7300.0, -30.0));  // steady from 85
  Append(steps, 10, Quiet());
  const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, true);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].pitchCents, 7300);
  EXPECT_DOUBLE_EQ(events[1].timeCs, 62.0 - settings.underLagSteps);  // not 85 - slowPitchLagSteps
}

// The new pitch heard under the old note on its pitch from 68, where the
// detector lets go of the old one (no pitch read from 68 to 77): an onset
// heard only at 74.2, long after, is none of its own; the old readings
// bound its start as before.
TEST(OnsetDating, AnOnsetLongAfterTheNewPitchWasHeardUnderTheOldOneIsNotItsOwn) {
  const OnsetDatingSettings settings;
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 58, Tone(7100.0, -30.0));  // last read at 67
  for (int i = 68; i <= 77; ++i) {
    StepFeatures unpitched;
    unpitched.levelDb = -30.0;
    unpitched.underCents = 7300.0;
    if (i == 74) unpitched.onsetCs = 74.2;
    steps.push_back(unpitched);
  }
  Append(steps, 30, Tone(7300.0, -30.0));  // steady from 78
  Append(steps, 10, Quiet());
  const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, true);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].pitchCents, 7300);
  EXPECT_DOUBLE_EQ(events[1].timeCs, 67.0 - settings.readingLagSteps);  // not 74.2
}

// The old pitch read to 66, then no pitch until the new one holds from 75:
// the old readings put the start at 60. A slow voice's detector hears an
// onset only on the swell, at 72.4: in a take that settles slowly that
// onset is none of the new note's, which begins at 60; an onset heard at
// 64.5, near where the readings put it, dates it in any take, and so does
// the late one in a take that settles fast.
TEST(OnsetDating, AnOnsetLongAfterTheOldReadingsLetGoIsNoneOfASlowVoicesNote) {
  struct Case {
    double onsetCs;
    bool slowTake;
    double startCs;
  };
  NoteTrackerSettings slow;
  slow.onsets.farOnsetSteps = SlowTakeSettings{}.farOnsetSteps;
  const double boundCs = 66.0 - slow.onsets.readingLagSteps;
  for (const Case& c : {Case{72.4, true, boundCs}, Case{72.4, false, 72.4}, Case{64.5, true, 64.5}}) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 57, Tone(7100.0, -30.0));  // last read at 66
    for (int i = 67; i <= 74; ++i) {
      StepFeatures unpitched;
      unpitched.levelDb = -30.0;
      if (i == static_cast<int>(c.onsetCs)) unpitched.onsetCs = c.onsetCs;
      steps.push_back(unpitched);
    }
    if (c.onsetCs < 67.0) steps[static_cast<std::size_t>(c.onsetCs)].onsetCs = c.onsetCs;
    Append(steps, 30, Tone(7300.0, -30.0));  // steady from 75
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps, c.slowTake ? slow : NoteTrackerSettings{}, true);
    ASSERT_EQ(events.size(), 3u) << c.onsetCs;
    EXPECT_EQ(events[1].pitchCents, 7300);
    EXPECT_DOUBLE_EQ(events[1].timeCs, c.startCs) << c.onsetCs << (c.slowTake ? " slow" : " fast");
  }
}
}  // namespace

namespace {

// `notes` moves between two pitches, each note dated at an onset heard and
// its new pitch steady `lagSteps` after it (unpitched in between, as a
// slow attack reads). The tracker's settings for a take that settles so.
NoteTrackerSettings SettingsForTake(int lagSteps, int notes) {
  NoteTracker tracker(NoteTrackerSettings{}, LevelGate(std::nullopt, -40.0));
  std::vector<StepFeatures> steps;
  Append(steps, 20, Quiet());
  Append(steps, 40, Tone(6900.0));
  for (int n = 0; n < notes; ++n) {
    const auto onset = static_cast<double>(steps.size());
    StepFeatures attack;
    attack.levelDb = -20.0;
    attack.onsetCs = onset + 0.5;
    steps.push_back(attack);
    attack.onsetCs.reset();
    Append(steps, lagSteps - 1, attack);
    Append(steps, 40, Tone(n % 2 == 0 ? 7100.0 : 6900.0));
  }
  Append(steps, 20, Quiet());
  std::vector<NoteEvent> events;
  for (const StepFeatures& step : steps) {
    tracker.OpenFrom(0.0);  // no grid point written yet
    tracker.Add(step, events);
  }
  tracker.Finish(events);
  EXPECT_EQ(events.size(), static_cast<std::size_t>(notes) + 2u);
  return SettingsFor(tracker.settling());
}

// A take whose notes settle slowly after their onsets (a choir's) is
// decided with a longer look-ahead, and longer windows for a pitch to hold,
// than one whose notes settle fast; a few notes tell nothing.
TEST(TakeSettling, ATakeThatSettlesSlowlyIsDecidedWithALongerLookAhead) {
  const TakeSettlingSettings settling;
  const NoteTrackerSettings fast;
  const SlowTakeSettings slow;
  struct Case {
    const char* name;
    int lagSteps;
    int notes;
    int lookAheadSteps;
    int holdingSteps;
    int passingSteps;
  };
  const Case cases[] = {
      {"settles fast", 4, 20, fast.lookAheadSteps, fast.change.holdingSteps, fast.change.longestPassingSteps},
      {"settles as slowly as a fast take may", settling.fastSettleSteps, 20, fast.lookAheadSteps,
       fast.change.holdingSteps, fast.change.longestPassingSteps},
      {"settles part way", settling.fastSettleSteps + 1, 20, 24, 12, 9},
      {"settles slowly", settling.slowSettleSteps, 20, slow.lookAheadSteps, slow.holdingSteps,
       slow.longestPassingSteps},
      {"settles more slowly still", settling.slowSettleSteps + 6, 20, slow.lookAheadSteps, slow.holdingSteps,
       slow.longestPassingSteps},
      {"settles slowly, too few notes", settling.slowSettleSteps, 8, fast.lookAheadSteps, fast.change.holdingSteps,
       fast.change.longestPassingSteps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NoteTrackerSettings settings = SettingsForTake(c.lagSteps, c.notes);
    EXPECT_EQ(settings.lookAheadSteps, c.lookAheadSteps);
    EXPECT_EQ(settings.change.holdingSteps, c.holdingSteps);
    EXPECT_EQ(settings.change.longestPassingSteps, c.passingSteps);
  }
}

}  // namespace

namespace {

// A held note that swings 90 cents away for 110 ms and comes back, or
// reads a pitch two semitones off for 90 ms (a slow voice passing by): in
// a take that settles slowly (a choir's) that is still the note; in one
// that settles fast, a pitch that held so long is a note of its own.
TEST(TakeSettling, ASlowTakesLongSwingOrPassingPitchIsNoNewNote) {
  TakeSettling slowly;
  for (int n = 0; n < 20; ++n) slowly.Take(TakeSettlingSettings{}.slowSettleSteps);
  struct Case {
    const char* name;
    double awayCents;
    int awaySteps;
  };
  const Case cases[] = {
      {"a swing", 90.0, 11},
      {"a pitch passed by", 200.0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 20, Quiet());
    Append(steps, 60, Tone(6900.0));
    Append(steps, c.awaySteps, Tone(6900.0 + c.awayCents));
    Append(steps, 40, Tone(6900.0));
    Append(steps, 20, Quiet());
    EXPECT_EQ(Track(steps, SettingsFor(slowly)).size(), 2u);
    EXPECT_GT(Track(steps, SettingsFor(TakeSettling{})).size(), 2u);
  }
}

}  // namespace

namespace {

// A move from G4 to E4 whose G4 still rings under the E4 and is read an
// octave low, 45 cents sharp, for 100 ms: in a take that settles slowly (a
// choir's) that is the E4 held; in one that settles fast, a G3 of its own.
TEST(TakeSettling, TheNoteMovedFromReadAnOctaveLowInASlowTakeIsNoNewNote) {
  TakeSettling slowly;
  for (int n = 0; n < 20; ++n) slowly.Take(TakeSettlingSettings{}.slowSettleSteps);
  std::vector<StepFeatures> steps;
  Append(steps, 20, Quiet());
  Append(steps, 60, Tone(6700.0));
  steps.push_back(Tone(6400.0, -20.0, 80.5));
  Append(steps, 9, Tone(6400.0));
  Append(steps, 10, Tone(5500.0 + 45.0));  // drifted sharp, as a release does
  Append(steps, 40, Tone(6400.0));
  Append(steps, 20, Quiet());
  const std::vector<NoteEvent> slow = Track(steps, SettingsFor(slowly));
  ASSERT_EQ(slow.size(), 3u);
  EXPECT_EQ(slow[1].pitchCents, 6400);
  EXPECT_GT(Track(steps, SettingsFor(TakeSettling{})).size(), 3u);
}

}  // namespace
