// Pitch-change finding: which steady pitches are new notes and which the
// vetoes hold back, on made-up steps through the note tracker.
#include "tools/zelqmidi/listen/pitch_change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "listen/tracker_steps.h"

namespace {

// Between two notes a slow voice is read for three steps at a pitch between
// them and then as the old note again: that pitch starts no note, the move
// goes to the note that then holds, dated from its onset. A pitch that holds
// longer before the old note returns is a short note of its own.
TEST(PitchChange, APitchPassedByBetweenTwoNotesStartsNoNote) {
  for (const int passing : {3, 12}) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 50, Tone(7100.0, -38.0));
    steps.push_back(Tone(7100.0, -44.0, 60.3));  // the onset
    Append(steps, 3, Tone(7100.0, -44.0));
    Append(steps, passing, Tone(7215.0, -40.0));  // from 64
    Append(steps, 5, Tone(7110.0, -38.0));        // the old note again
    Append(steps, 30, Tone(7285.0, -38.0));
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps, NoteTrackerSettings{}, true);
    std::vector<int> pitches;
    for (const NoteEvent& event : events) {
      if (event.kind == NoteEvent::Kind::kStart) pitches.push_back(event.pitchCents);
    }
    if (passing == 3) {
      ASSERT_EQ(pitches, (std::vector<int>{7100, 7285}));
      EXPECT_DOUBLE_EQ(events[1].timeCs, 60.3);
    } else {
      EXPECT_EQ(pitches, (std::vector<int>{7100, 7215, 7110, 7285}));
    }
  }
}

// A note whose first steps read an octave below it is that note, not two.
TEST(PitchChange, AnOctaveErrorAtTheStartIsPassedOver) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 6, Tone(6900.0));
  Append(steps, 30, Tone(8100.0));
  Append(steps, 10, Quiet());
  const std::vector<NoteEvent> events = Track(steps);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].pitchCents, 8100);
  EXPECT_DOUBLE_EQ(events[0].timeCs, 10.0);
}

// Between C#5 and E5 the detector may read A2 for a while, steadily: the
// frequency both notes are whole multiples of (a fifth of C#5, a sixth of
// E5). That starts no note; an undertone it is not (a leap down of a tenth)
// does.
TEST(PitchChange, AnUndertoneOfTheHeldNoteStartsNoNote) {
  for (const double low : {7300.0 - 2786.0, 7300.0 - 1600.0}) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 40, Tone(7300.0));
    Append(steps, 14, Tone(low));
    Append(steps, 40, Tone(7600.0));
    Append(steps, 10, Quiet());
    const std::vector<NoteEvent> events = Track(steps);
    std::vector<int> pitches;
    for (const NoteEvent& event : events) {
      if (event.kind == NoteEvent::Kind::kStart) pitches.push_back(event.pitchCents);
    }
    if (low < 5000.0) {
      EXPECT_EQ(pitches, (std::vector<int>{7300, 7600}));
    } else {
      EXPECT_EQ(pitches, (std::vector<int>{7300, static_cast<int>(low), 7600}));
    }
  }
}
// A voice's wide swing reads 85 cents off its note for a few steps, then a
// stray reading, then the note again: the pitch did not hold, and the note
// stays one. The same pitch held on, or a semitone that holds, is a new note.
TEST(PitchChange, ASwingThatComesBackToTheHeldNoteStartsNoNote) {
  struct Case {
    const char* name;
    double away;
    int awaySteps;
    std::vector<int> pitches;
  };
  const Case cases[] = {
      {"a swing", 6985.0, 4, {6900}},
      {"a new pitch that holds", 6985.0, 30, {6900, 6985, 6900}},
      {"a semitone that holds", 7000.0, 30, {6900, 7000, 6900}},
  };
  for (const Case& c : cases) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 40, Tone(6900.0));
    Append(steps, c.awaySteps, Tone(c.away));
    steps.push_back(Tone(6940.0));
    Append(steps, 30, Tone(6900.0));
    Append(steps, 10, Quiet());
    std::vector<int> pitches;
    for (const NoteEvent& event : Track(steps)) {
      if (event.kind == NoteEvent::Kind::kStart) pitches.push_back(event.pitchCents);
    }
    EXPECT_EQ(pitches, c.pitches) << c.name;
  }
}
// In a room a note struck an octave over the held one is read at first as
// the held note: its tail repeats at twice the new note's period, and the
// octave check takes that lower octave. Where the held note's own readings
// were the detector's and the struck note's are the octave check's, the
// struck note is the octave above, and the tail under it starts no note.
// A note whose fundamental was weak all along, a stroke read as itself, or
// one whose attack only is the octave check's (a strong second harmonic for
// a moment) keeps its pitch.
TEST(PitchChange, ANoteStruckOverTheTailOfTheHeldOneIsTheOctaveAbove) {
  struct Case {
    const char* name;
    bool heldBelowDetector;
    int struckBelowSteps;  // from the stroke on, of 41
    std::vector<int> pitches;
  };
  const Case cases[] = {
      {"over the tail", false, 41, {6900, 8100}},
      {"a weak fundamental all along", true, 41, {6900, 6900}},
      {"the stroke read as itself", false, 0, {6900, 6900}},
      {"an attack's second harmonic", false, 8, {6900, 6900}},
  };
  for (const Case& c : cases) {
    auto tone = [](double levelDb, bool below, std::optional<double> onsetCs = std::nullopt) {
      StepFeatures step = Tone(6900.0, levelDb, onsetCs);
      step.octaveBelowDetector = below;
      return step;
    };
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 30, tone(-20.0, c.heldBelowDetector));
    Append(steps, 3, tone(-28.0, c.heldBelowDetector));
    steps.push_back(tone(-27.0, c.struckBelowSteps > 0, 43.5));  // struck again, with a dip
    for (int i = 1; i <= 40; ++i) steps.push_back(tone(-20.0, i < c.struckBelowSteps));
    Append(steps, 10, Quiet());
    std::vector<int> pitches;
    for (const NoteEvent& event : Track(steps)) {
      if (event.kind == NoteEvent::Kind::kStart) pitches.push_back(event.pitchCents);
    }
    EXPECT_EQ(pitches, c.pitches) << c.name;
  }
}
// A note struck an octave over the held one, in a room, is read for a
// while as the held note: the tail's odd harmonics keep the window's period
// the held note's. But the stroke adds only to what repeats after half that
// period, and the tail's odd part goes on fading: the note struck is the
// octave above. The held note struck again renews its odd part too; a
// stroke whose even part rises little more than its odd part keeps its
// pitch. Where the odd part fades well under its dip (the held note ended),
// a smaller rise of the even part tells the octave above; as large a rise
// over an odd part that only dipped is the held note bowed again. Where
// the even part dipped with the odd one, the parts are weighed against the
// note before the dip: an odd part that stays well under the note's while
// the even part comes back to the note's is the octave above, even where
// the odd part rose a little over its dip; both parts under the note's, the
// held note bowed again more softly.
TEST(PitchChange, AStrokeThatRenewsOnlyTheEvenHarmonicsIsTheOctaveAbove) {
  struct Case {
    const char* name;
    double oddAfterDb;  // the held note's odd and even parts after the stroke
    double evenAfterDb;
    double oddFadeDbPerStep;
    std::vector<int> pitches;
    double evenDipDb = -40.0;  // the even part in the dip before the stroke
  };
  const Case cases[] = {
      {"the octave over the tail", -36.0, -22.0, 0.0, {6900, 8100}},
      {"the held note struck again", -26.0, -32.0, 0.0, {6900, 6900}},
      {"the even part rising little more", -35.0, -36.0, 0.0, {6900, 6900}},
      {"the octave over a fading tail, the even part rising 7 dB", -34.2, -32.8, 0.8, {6900, 8100}},
      {"the held note bowed again, its odd part kept", -34.2, -32.8, 0.0, {6900, 6900}},
      {"the octave over the tail, the even part dipped too", -36.0, -31.0, 0.0, {6900, 8100}, -34.0},
      {"the held note bowed again softly, the even part dipped too", -36.0, -38.0, 0.0, {6900, 6900}, -34.0},
      {"the octave over the tail, its odd part a little over the dip", -33.0, -30.5, 0.0, {6900, 8100}, -34.0},
  };
  for (const Case& c : cases) {
    auto tone = [](double levelDb, double oddDb, double evenDb, std::optional<double> onsetCs = std::nullopt) {
      return ToneOverHeldA4(6900.0, levelDb, oddDb, evenDb, onsetCs);
    };
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 30, tone(-20.0, -26.0, -32.0));
    Append(steps, 3, tone(-28.0, -34.0, c.evenDipDb));
    steps.push_back(tone(-27.0, -34.0, c.evenDipDb, 43.5));  // struck again, with a dip
    for (int i = 0; i < 40; ++i) {
      steps.push_back(tone(-20.0, std::max(c.oddAfterDb - c.oddFadeDbPerStep * i, -50.0), c.evenAfterDb));
    }
    Append(steps, 10, Quiet());
    std::vector<int> pitches;
    for (const NoteEvent& event : Track(steps)) {
      if (event.kind == NoteEvent::Kind::kStart) pitches.push_back(event.pitchCents);
    }
    EXPECT_EQ(pitches, c.pitches) << c.name;
  }
}

// A short note struck an octave over the held one, its odd harmonics not
// renewed, may be read as the held note's tail until its last 60 ms, just
// before the next note: that octave, held without an onset of its own, is
// the note struck, though it holds for less than a leap otherwise needs.
// Read for 30 ms only, it is a stray reading of the held note struck again.
TEST(PitchChange, AnOctaveReadOnlyAtTheEndOfANoteStruckOverTheTailIsThatNote) {
  struct Case {
    const char* name;
    int octaveSteps;
    std::vector<int> pitches;  // as started, or as retuned
  };
  const Case cases[] = {
      {"the octave read for 60 ms", 6, {6900, 8100, 7200}},
      {"the octave read for 30 ms", 3, {6900, 6900, 7200}},
  };
  for (const Case& c : cases) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 30, ToneOverHeldA4(6900.0, -20.0, -26.0, -32.0));
    Append(steps, 3, ToneOverHeldA4(6900.0, -28.0, -34.0, -40.0));
    steps.push_back(ToneOverHeldA4(6900.0, -27.0, -34.0, -40.0, 43.5));  // struck, with a dip
    Append(steps, 16, ToneOverHeldA4(6900.0, -20.0, -36.0, -36.0));      // the tail read
    Append(steps, c.octaveSteps, ToneOverHeldA4(8100.0, -20.0, -40.0, -30.0));
    steps.push_back(Tone(7200.0, -20.0, static_cast<double>(steps.size()) + 0.5));
    Append(steps, 30, Tone(7200.0, -20.0));
    Append(steps, 10, Quiet());
    std::vector<int> pitches;
    for (const NoteEvent& event : Track(steps, NoteTrackerSettings{}, true)) {
      if (event.kind == NoteEvent::Kind::kStart) pitches.push_back(event.pitchCents);
      if (event.kind == NoteEvent::Kind::kRetune && !pitches.empty()) pitches.back() = event.pitchCents;
    }
    EXPECT_EQ(pitches, c.pitches) << c.name;
  }
}

// Under a note struck an octave over the held one, the held note's tail
// may be read again, a little off its pitch (45 cents: a room's drift).
// While its odd part goes on fading it is that tail and starts no note; the
// note before struck again renews its odd part and is a note again.
TEST(PitchChange, TheTailUnderANoteStruckOverItStartsNoNote) {
  struct Case {
    const char* name;
    double tailOddDb;  // the odd part while the tail is read again
    std::vector<int> pitches;
  };
  const Case cases[] = {
      {"the tail fading", -38.0, {6900, 8100}},
      {"the note before struck again", -24.0, {6900, 8100, 6855, 8100}},
  };
  for (const Case& c : cases) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 30, ToneOverHeldA4(6900.0, -20.0, -26.0, -32.0));
    Append(steps, 3, ToneOverHeldA4(6900.0, -28.0, -34.0, -40.0));
    steps.push_back(ToneOverHeldA4(6900.0, -27.0, -34.0, -40.0, 43.5));  // struck an octave over the tail
    Append(steps, 14, ToneOverHeldA4(6900.0, -20.0, -36.0, -22.0));
    Append(steps, 20, ToneOverHeldA4(6855.0, -20.0, c.tailOddDb, -22.0));
    Append(steps, 20, ToneOverHeldA4(8100.0, -20.0, -40.0, -22.0));
    Append(steps, 10, Quiet());
    std::vector<int> pitches;
    for (const NoteEvent& event : Track(steps)) {
      if (event.kind == NoteEvent::Kind::kStart) pitches.push_back(event.pitchCents);
    }
    EXPECT_EQ(pitches, c.pitches) << c.name;
  }
}

// A room's tail of a note that ended fades on the level gate's edge and
// passes it again a few steps later, well under the note: that is no note.
// The same pitch back as loud as the note after as short a gap is the note
// struck again; well after the end, or on another pitch, a note of its own;
// and so is a slow attack louder than the note was as it faded out.
TEST(PitchChange, ARoomsTailRisingAgainAfterTheNoteEndedStartsNoNote) {
  struct Case {
    const char* name;
    double fadedDb;  // the note's level over its last 150 ms
    int gapSteps;
    double cents;
    double levelDb;
    std::vector<int> pitches;
  };
  const Case cases[] = {
      {"the tail, 12 dB under the note", -20.0, 3, 6900.0, -32.0, {6900}},
      {"the note struck again", -20.0, 3, 6900.0, -21.0, {6900, 6900}},
      {"as quiet, but 150 ms after the end", -20.0, 15, 6900.0, -32.0, {6900, 6900}},
      {"as quiet, on another pitch", -20.0, 3, 7100.0, -32.0, {6900, 7100}},
      {"a slow attack over the note faded out", -36.0, 3, 6900.0, -32.0, {6900, 6900}},
  };
  for (const Case& c : cases) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 40, Tone(6900.0, -20.0));
    Append(steps, 15, Tone(6900.0, c.fadedDb));
    Append(steps, c.gapSteps, Quiet());
    Append(steps, 8, Tone(c.cents, c.levelDb));
    Append(steps, 20, Quiet());
    std::vector<int> pitches;
    for (const NoteEvent& event : Track(steps)) {
      if (event.kind == NoteEvent::Kind::kStart) pitches.push_back(event.pitchCents);
    }
    EXPECT_EQ(pitches, c.pitches) << c.name;
  }
}

// Decided with a long look-ahead, a note an octave over the held one, read
// as the held note's tail at first, may be followed within view by the held
// pitch again (the next note of a melody that leaps by octaves): that is no
// octave of the new note, which starts on its own pitch. A new note read an
// octave low at first is still moved to the octave that then holds.
class PitchRules : public DecisionSink {
 public:
  void Take(const StepDecision& decision) override {
    if (decision.pitchBy != nullptr && std::string_view(decision.pitchBy) == kHeldPitchAfterLeapRule) {
      heldPitchPassed = true;
    }
  }
  bool heldPitchPassed = false;
};

TEST(PitchChange, TheHeldPitchAfterALeapIsNoOctaveOfTheNewNote) {
  struct Case {
    const char* name;
    double read;   // the new note's first readings, after its onset
    double holds;  // then
    std::vector<int> pitches;
  };
  const Case cases[] = {
      {"an octave over the held note, the held pitch after it", 7200.0, 8400.0, {7200, 8400, 7200}},
      {"read an octave low, then its own octave", 7700.0, 8900.0, {7200, 8900, 7200}},
  };
  for (const Case& c : cases) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 50, Tone(7200.0, -30.0));
    steps.push_back(Tone(c.read, -30.0, 60.0));
    Append(steps, 13, Tone(c.read, -30.0));
    Append(steps, 14, Tone(c.holds, -30.0));
    steps.push_back(Tone(7200.0, -30.0, 88.0));  // the next note
    Append(steps, 29, Tone(7200.0, -30.0));
    Append(steps, 10, Quiet());
    NoteTrackerSettings settings;
    settings.lookAheadSteps = 32;
    PitchRules rules;
    std::vector<int> pitches;
    for (const NoteEvent& event : Track(steps, settings, true, &rules)) {
      if (event.kind == NoteEvent::Kind::kStart) pitches.push_back(event.pitchCents);
    }
    EXPECT_EQ(pitches, c.pitches) << c.name;
    EXPECT_EQ(rules.heldPitchPassed, c.holds == 8400.0) << c.name;  // the trace names the rule
  }
}

}  // namespace
