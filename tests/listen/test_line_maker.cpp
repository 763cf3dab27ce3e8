// The host side of `listen` from step readings to lines: the grid timing and
// the line writer checked against the library itself, the note tracker and
// the level gate on made-up steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/recorder_test.h"
#include "tools/zelqmidi/listen/grid_lines.h"
#include "tools/zelqmidi/listen/grid_timing.h"
#include "tools/zelqmidi/listen/level_gate.h"
#include "tools/zelqmidi/listen/line_maker.h"
#include "tools/zelqmidi/listen/note_tracker.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr double kSilence = -std::numeric_limits<double>::infinity();
// Up to tempo 375; above it a step is shorter than 8 cs and a stamp of whole
// centiseconds cannot always reach the very next grid point.
constexpr int kTempos[] = {4, 40, 80, 84, 90, 91, 100, 110, 112, 120, 160, 180, 181, 192, 200, 375};

int QuantumOf(int tempo) { return tempo <= 90 ? 24 : tempo <= 180 ? 48 : 96; }

struct TrackEvent {
  std::int64_t tick;
  int status;
  int note;
};

// The note track's channel events with their tick positions.
std::vector<TrackEvent> EventsOf(const std::vector<std::uint8_t>& track) {
  std::vector<TrackEvent> events;
  std::size_t at = 0;
  std::int64_t tick = 0;
  while (at < track.size()) {
    std::int64_t delta = 0;
    while (at < track.size()) {
      const std::uint8_t byte = track[at++];
      delta = delta * 128 + (byte & 0x7F);
      if ((byte & 0x80) == 0) break;
    }
    tick += delta;
    if (at >= track.size()) break;
    const int status = track[at];
    const std::size_t length = (status & 0xF0) == 0xC0 ? 2 : 3;
    events.push_back(TrackEvent{tick, status, length == 3 ? track[at + 1] : 0});
    at += length;
  }
  return events;
}

std::vector<std::int64_t> NoteOnTicks(const std::vector<TrackEvent>& events) {
  std::vector<std::int64_t> ticks;
  for (const TrackEvent& event : events) {
    if ((event.status & 0xF0) == 0x90) ticks.push_back(event.tick);
  }
  return ticks;
}

class LineMakerRecording : public RecorderTest {
 protected:
  // Hands the lines to a live recording at `tempo`; the note track's events.
  std::vector<TrackEvent> Record(int tempo, const std::vector<HandedLine>& lines) {
    m_nTempo = tempo;
    EXPECT_EQ(StartMidiRecord(), 1);
    for (const HandedLine& line : lines) EXPECT_GE(RecordMidiEvent(line.text.c_str()), 0) << line.text;
    std::vector<TrackEvent> events = EventsOf(NoteTrackData());
    EXPECT_GE(StopMidiRecord("take.mid"), 0);
    EXPECT_TRUE(Messages().empty());
    return events;
  }
};

NoteEvent Start(double timeCs, int pitchCents, double levelDb = -10.0) {
  return NoteEvent{NoteEvent::Kind::kStart, timeCs, pitchCents, levelDb};
}
NoteEvent End(double timeCs) { return NoteEvent{NoteEvent::Kind::kEnd, timeCs, 0, 0.0}; }

std::vector<HandedLine> LinesOf(int tempo, const std::vector<NoteEvent>& events, std::int64_t endCs) {
  LibraryView view;
  view.tempo = tempo;
  GridLineWriter writer(view);
  std::vector<HandedLine> lines;
  for (const NoteEvent& event : events) writer.Take(event);
  writer.Finish(endCs, lines);
  return lines;
}

// Every grid point, at every tempo, also where a step is not a whole number
// of centiseconds: a note started on each of a run of grid points lands on
// exactly those grid points, its lines never held.
TEST_F(LineMakerRecording, NotesLandOnTheirGridPointsAtEveryTempo) {
  for (int tempo : kTempos) {
    const GridTiming timing(tempo);
    std::vector<NoteEvent> events;
    std::vector<std::int64_t> expected;
    // Runs of notes one, two and three steps apart, alternating pitches.
    std::int64_t gridPoint = 1;
    for (int i = 0; i < 30; ++i) {
      events.push_back(Start(static_cast<double>(gridPoint) * timing.stepCs(), i % 2 == 0 ? 6900 : 7100));
      expected.push_back(gridPoint * QuantumOf(tempo));
      gridPoint += 1 + i % 3;
    }
    const std::int64_t endCs = static_cast<std::int64_t>(static_cast<double>(gridPoint + 2) * timing.stepCs());
    const std::vector<TrackEvent> written = Record(tempo, LinesOf(tempo, events, endCs));
    EXPECT_EQ(NoteOnTicks(written), expected) << "tempo " << tempo;
  }
}

TEST(GridTiming, StampsAreAcceptedAndPlacedOnTheirGridPoint) {
  for (int tempo : kTempos) {
    const GridTiming timing(tempo);
    for (std::int64_t gridPoint = 1; gridPoint < 200; ++gridPoint) {
      const std::int64_t first = timing.FirstStampOf(gridPoint);
      EXPECT_EQ(timing.GridPointOf(first), gridPoint) << tempo;
      EXPECT_LT(timing.GridPointOf(first - 1), gridPoint) << tempo;
    }
    // The time window: a line one stamp earlier would be held.
    const std::int64_t accepted = timing.FirstAcceptedAfter(100);
    EXPECT_GE(static_cast<double>(accepted - 100), timing.stepCs()) << tempo;
    EXPECT_LT(static_cast<double>(accepted - 1 - 100), timing.stepCs()) << tempo;
  }
  // Tempo 80: a step of 9.375 cs, so a grid point two steps on can always
  // be reached, the next one not always from any stamp of the one before.
  const GridTiming eighty(80);
  EXPECT_DOUBLE_EQ(eighty.stepCs(), 9.375);
  EXPECT_EQ(eighty.GridPointOf(71), 8);  // 0.71 s is nearest to 8 * 93.75 ms
  EXPECT_EQ(eighty.StampFor(9, eighty.FirstStampOf(8) + 9), -1);
}

// A note struck again on its pitch: a silence on the grid point before it,
// which the library judges, so it writes two notes; one step after the note
// before, no grid point is free and the deviation moves by the tolerance.
TEST_F(LineMakerRecording, ANoteStruckAgainIsWrittenTwice) {
  const GridTiming timing(100);  // 15 cs a step
  const std::vector<TrackEvent> spaced = Record(100, LinesOf(100, {Start(15, 6900), Start(90, 6903), End(150)}, 200));
  EXPECT_EQ(NoteOnTicks(spaced), (std::vector<std::int64_t>{48, 288}));
  ASSERT_GE(spaced.size(), 4u);
  EXPECT_EQ(spaced[2].status, 0x81);  // the silence before the second stroke
  EXPECT_EQ(spaced[2].tick, 240);

  const std::vector<HandedLine> close = LinesOf(100, {Start(15, 6900), Start(30, 6900), End(60)}, 100);
  EXPECT_EQ(NoteOnTicks(Record(100, close)), (std::vector<std::int64_t>{48, 96}));
  bool moved = false;
  for (const HandedLine& line : close) moved = moved || line.text.find("| A5 | +25 |") != std::string::npos;
  EXPECT_TRUE(moved);
}

// A grid point where the held note only goes on is written with the next
// one: until then a new note may still take it.
TEST_F(LineMakerRecording, AGridPointThatOnlyContinuesStaysOpenUntilItIsWritten) {
  LibraryView view;  // tempo 100: 15 cs a step
  GridLineWriter writer(view);
  std::vector<HandedLine> lines;
  writer.Take(Start(15, 6900));
  writer.Advance(100.0, lines);  // grid points up to 6 decided, 6 not yet written
  EXPECT_DOUBLE_EQ(writer.openFromCs(), 82.5);
  writer.Take(Start(90, 7100));
  writer.Take(End(150));
  writer.Finish(200, lines);
  EXPECT_EQ(NoteOnTicks(Record(100, lines)), (std::vector<std::int64_t>{48, 6 * 48}));
}

// A note shorter than a grid step still sounds for one; an end and a start
// on one grid point leave only the start.
TEST_F(LineMakerRecording, ShortNotesKeepAGridStep) {
  const std::vector<TrackEvent> written =
      Record(100, LinesOf(100, {Start(30, 6000), End(33), Start(58, 6200), End(61), Start(62, 6400), End(200)}, 300));
  EXPECT_EQ(NoteOnTicks(written), (std::vector<std::int64_t>{96, 192}));
  EXPECT_EQ(written.back().status, 0x81);
  EXPECT_EQ(written.back().tick, 624);
  EXPECT_EQ(written[written.size() - 2].note, 64);  // the later start of grid point 4
}

// The lines the writer hands over stand in time order, every one after the
// first held line at least one window after the one before; the first line
// is held, so a take of silence writes no event at all.
TEST(GridLineWriter, LinesInTimeOrderAndSilenceWritesNothing) {
  const std::vector<HandedLine> silent = LinesOf(80, {}, 300);
  ASSERT_GE(silent.size(), 2u);
  EXPECT_EQ(silent.front().text, "00:00:00:00 |  INFO> no input signal");
  EXPECT_EQ(silent.back().text, "00:00:03:00 |  INFO> end of logfile");

  const GridTiming timing(80);
  const std::vector<HandedLine> lines = LinesOf(80, {Start(75, 7300), Start(112, 7100), End(140), Start(150, 6900),
                                                     End(200)}, 400);
  std::int64_t previous = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& text = lines[i].text;
    const std::int64_t stamp = ((std::stoll(text.substr(0, 2)) * 60 + std::stoll(text.substr(3, 2))) * 60 +
                                std::stoll(text.substr(6, 2))) * 100 + std::stoll(text.substr(9, 2));
    EXPECT_GE(static_cast<double>(stamp - previous), timing.stepCs()) << text;
    previous = stamp;
  }
}

TEST_F(LineMakerRecording, ATakeOfSilenceIsAnEmptyRecording) {
  EXPECT_TRUE(Record(100, LinesOf(100, {}, 500)).size() == 1);  // the program change only
}

StepFeatures Tone(double cents, double levelDb = -20.0, std::optional<double> onsetCs = std::nullopt) {
  StepFeatures step;
  step.pitchCents = cents;
  step.levelDb = levelDb;
  step.onsetCs = onsetCs;
  return step;
}
StepFeatures Quiet() {
  StepFeatures step;
  step.levelDb = kSilence;
  return step;
}

// With `open`, every step stays open to a new event, as the grid writer
// allows while the last grid point is unwritten.
std::vector<NoteEvent> Track(const std::vector<StepFeatures>& steps,
                             const NoteTrackerSettings& settings = NoteTrackerSettings{}, bool open = false) {
  NoteTracker tracker(settings, LevelGate(std::nullopt, -40.0));
  std::vector<NoteEvent> events;
  for (const StepFeatures& step : steps) {
    if (open) tracker.OpenFrom(0.0);
    tracker.Add(step, events);
  }
  tracker.Finish(events);
  return events;
}

void Append(std::vector<StepFeatures>& steps, int count, const StepFeatures& step) {
  for (int i = 0; i < count; ++i) steps.push_back(step);
}

// A note after silence begins where the sound rises, although its pitch
// holds only later; a move to a new pitch begins where the pitch leaves the
// note, not where a vibrato of 40 cents first swings as far; the vibrato
// keeps one note, whose pitch is its median. These readings do not lag
// behind the sound as a detector's do.
TEST(NoteTracker, DatesNotesFromTheirOnsets) {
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
TEST(NoteTracker, ANewPitchBeginsAfterTheOldOneIsLastHeard) {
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
TEST(NoteTracker, NotesAreDatedFromTheirOnsetsAttack) {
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
TEST(NoteTracker, AnOnsetWhereTheOldNoteLetsGoDatesTheAttackAfterTheDip) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 40, Tone(6000.0, -20.0));
  steps.push_back(Tone(6000.0, -26.0, 50.2));  // struck again after letting go
  for (double level : {-30.0, -34.0, -38.0}) steps.push_back(Tone(6000.0, level));
  Append(steps, 40, Tone(6000.0, -20.0));  // from 54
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
TEST(NoteTracker, ASlowNewPitchBeginsWhereTheOldOneWasLastRead) {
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
TEST(NoteTracker, TheOldPitchReadAgainInANewNoteDoesNotPutItsStartOff) {
  for (const bool readTwice : {true, false}) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 50, Tone(7100.0, -38.0));  // last plainly held at 59
    steps.push_back(Tone(7100.0, -44.0, 60.3));  // the new note's onset, still read as the old pitch
    Append(steps, 3, Tone(7100.0, -44.0));
    steps.push_back(Tone(readTwice ? 7215.0 : 7100.0, -40.0));  // 64 and 65: nearer the new pitch than the old
    steps.push_back(Tone(readTwice ? 7240.0 : 7100.0, -40.0));
    steps.push_back(Tone(7115.0, -38.0));
    steps.push_back(Tone(7290.0, -38.0));
    Append(steps, 4, Tone(7110.0, -38.0));  // the old tail, last at 71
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

// Between two notes a slow voice is read for three steps at a pitch between
// them and then as the old note again: that pitch starts no note, the move
// goes to the note that then holds, dated from its onset. A pitch that holds
// longer before the old note returns is a short note of its own.
TEST(NoteTracker, APitchPassedByBetweenTwoNotesStartsNoNote) {
  for (const int passing : {3, 12}) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 50, Tone(7100.0, -38.0));
    steps.push_back(Tone(7100.0, -44.0, 60.3));  // the onset
    Append(steps, 3, Tone(7100.0, -44.0));
    Append(steps, passing, Tone(7215.0, -40.0));  // from 64
    Append(steps, 5, Tone(7110.0, -38.0));  // the old note again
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

// A stroke on the same pitch: an onset where the level dips below what the
// note held starts the note again; an onset without a dip does not, nor
// does a dip without an onset.
TEST(NoteTracker, AStrokeOnTheSamePitchNeedsADipAndAnOnset) {
  std::vector<StepFeatures> steps;
  Append(steps, 10, Quiet());
  Append(steps, 30, Tone(6000.0, -20.0));
  Append(steps, 3, Tone(6000.0, -28.0));
  steps.push_back(Tone(6000.0, -27.0, 43.5));    // struck again, with a dip
  Append(steps, 30, Tone(6000.0, -20.0));
  steps.push_back(Tone(6000.0, -20.0, 74.0));    // an onset, no dip
  Append(steps, 20, Tone(6000.0, -20.0));
  Append(steps, 3, Tone(6000.0, -28.0));          // a dip, no onset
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
TEST(NoteTracker, AStrokeIsJudgedAgainstTheCourseOfTheLevel) {
  std::vector<StepFeatures> piano;
  Append(piano, 10, Quiet());
  for (int i = 0; i < 40; ++i) piano.push_back(Tone(6000.0, -20.0 - 0.25 * i));
  Append(piano, 3, Tone(6000.0, -33.0));                 // the damper, 3 dB below the decay
  piano.push_back(Tone(6000.0, -22.0, 53.0));            // struck again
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
TEST(NoteTracker, AStrokeIsNotJudgedAgainstAnAttackCarriedOn) {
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
// new one and the level waver: a dip with an onset there is no stroke; the
// same dip later in the note is.
TEST(NoteTracker, NoStrokeWhileAMoveSettles) {
  for (const int after : {8, 40}) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    Append(steps, 40, Tone(6900.0, -20.0));
    Append(steps, after, Tone(7100.0, -20.0));
    Append(steps, 2, Tone(7100.0, -31.0));
    steps.push_back(Tone(7100.0, -31.0, 52.0 + after));
    Append(steps, 40, Tone(7100.0, -20.0));
    Append(steps, 10, Quiet());
    EXPECT_EQ(Track(steps).size(), after < 20 ? 3u : 4u) << after;
  }
}

// A choir's level beats: its voices, a little apart, dip by several dB every
// few steps, and the onset detector fires in the troughs. A trough there is
// no stroke, even one as deep as a gap; the same trough in a steady note is.
TEST(NoteTracker, TheTroughsOfABeatingLevelAreNoStrokes) {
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
// from the dip (a beat), nor in a note whose timbre moves as much anyway.
TEST(NoteTracker, AJumpOfTimbreWithAShallowDipIsAStroke) {
  struct Case {
    const char* name;
    double dipDb;            // below the held level, for three steps at the jump
    double afterDb;          // the level after the jump, against the held -20 dB
    double usualChangeDb;    // the change's swing from step to step before the jump
    std::optional<double> onsetCs;  // an onset near the jump
    std::optional<double> strokeCs;  // none: no stroke
  };
  const Case cases[] = {
      {"a shallow dip", 4.0, -1.0, 0.4, std::nullopt, 62.0},
      {"an onset just after dates it", 4.0, -1.0, 0.4, 64.5, 64.5},
      {"no dip", 0.0, 0.0, 0.4, std::nullopt, std::nullopt},
      {"the level swells after it", 4.0, 3.0, 0.4, std::nullopt, std::nullopt},
      {"the timbre moves as much anyway", 4.0, -1.0, 3.0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    for (int i = 10; i < 140; ++i) {
      const bool dip = i >= 61 && i <= 63;
      StepFeatures step = Tone(6900.0, dip ? -20.0 - c.dipDb : i > 63 ? -20.0 + c.afterDb : -20.0);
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
// dip where the note goes on as loud stays one of its beats.
TEST(NoteTracker, ABowRestartingQuieterIsAStrokeThoughTheLevelWanders) {
  for (const double afterDb : {-5.0, -1.0}) {
    std::vector<StepFeatures> steps;
    Append(steps, 10, Quiet());
    for (int i = 10; i < 140; ++i) {
      double level = i % 7 == 3 ? -23.0 : -20.0;  // a trough of 3 dB every 7 steps
      if (i > 63) level += afterDb;
      if (i >= 61 && i <= 63) level = -34.0;
      StepFeatures step = Tone(6900.0, level);
      step.spectralChangeDb = i == 63 ? 5.0 : 2.0;
      steps.push_back(step);
    }
    Append(steps, 10, Quiet());
    EXPECT_EQ(Track(steps, NoteTrackerSettings{}, true).size(), afterDb < -3.0 ? 3u : 2u) << afterDb;
  }
}

// A note whose first steps read an octave below it is that note, not two.
TEST(NoteTracker, AnOctaveErrorAtTheStartIsPassedOver) {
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
TEST(NoteTracker, AnUndertoneOfTheHeldNoteStartsNoNote) {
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

// Levels judged against the take: a take 40 dB down is heard like a loud
// one and written as loud; the noise floor keeps noise out; a fixed
// threshold takes the raw level.
TEST(LevelGate, RelativeToTheTakeUnlessAThresholdIsGiven) {
  LevelGate gate(std::nullopt, -40.0);
  for (int i = 0; i < 50; ++i) gate.Take(-70.0, false);  // the room's noise
  EXPECT_FALSE(gate.Passes(-65.0));
  gate.Take(-45.0, true);  // a quiet piano
  EXPECT_TRUE(gate.Passes(-45.0));
  EXPECT_TRUE(gate.Passes(-56.0));
  EXPECT_DOUBLE_EQ(gate.WrittenLevel(-45.0), kPeakWrittenDb);
  EXPECT_DOUBLE_EQ(gate.WrittenLevel(-55.0), kPeakWrittenDb - 10.0);
  EXPECT_DOUBLE_EQ(gate.WrittenLevel(-90.0), -40.0);  // never below the library's threshold
  EXPECT_FALSE(gate.Passes(kSilence));
  EXPECT_FALSE(LevelGate(std::nullopt, -40.0).Passes(-95.0));  // digital near-silence

  LevelGate fixed(-50.0, -50.0);
  fixed.Take(-20.0, true);
  EXPECT_TRUE(fixed.Passes(-50.0));
  EXPECT_FALSE(fixed.Passes(-51.0));
  EXPECT_DOUBLE_EQ(fixed.WrittenLevel(-33.0), -33.0);
}

// A slow attack that begins 60 cents sharp and settles: the note written is
// the one it settles on, found before its grid point is written, also where
// a reading strays now and then.
TEST_F(LineMakerRecording, ASlowAttackIsWrittenAsTheNoteItSettlesOn) {
  LibraryView view;  // tempo 100: 15 cs a step
  for (const bool stray : {false, true}) {
    LineMaker maker(NoteTrackerSettings{}, LevelGate(std::nullopt, -40.0), view);
    std::vector<HandedLine> lines;
    std::vector<StepFeatures> steps;
    Append(steps, 50, Quiet());
    Append(steps, 8, Tone(7160.0, -20.0));
    // One reading in five may stray 60 cents, as a choir's beat does.
    for (int i = 0; i < 40; ++i) steps.push_back(Tone(stray && i % 5 == 2 ? 7160.0 : 7100.0, -20.0));
    Append(steps, 30, Quiet());
    for (const StepFeatures& step : steps) maker.Add(step, lines);
    maker.Finish(static_cast<std::int64_t>(steps.size()), lines);
    const std::vector<TrackEvent> written = Record(100, lines);
    ASSERT_EQ(NoteOnTicks(written), (std::vector<std::int64_t>{3 * 48})) << stray;
    for (const TrackEvent& event : written) {
      if ((event.status & 0xF0) == 0x90) {
        EXPECT_EQ(event.note, 71) << stray;
      }
    }
  }
}

// The whole host side: steps in, lines out, recorded by the library. The
// second note follows a short silence: it begins where the sound rises
// again, not a pitch lag before its steady pitch.
TEST_F(LineMakerRecording, StepsBecomeNotesOnTheGrid) {
  LibraryView view;
  view.tempo = 120;  // 12.5 cs a step
  LineMaker maker(NoteTrackerSettings{}, LevelGate(std::nullopt, -40.0), view);
  std::vector<HandedLine> lines;
  std::vector<StepFeatures> steps;
  Append(steps, 50, Quiet());
  Append(steps, 45, Tone(6900.0, -40.0));  // 0.50 s: grid point 4
  Append(steps, 5, Quiet());
  Append(steps, 50, Tone(7200.0, -40.0));  // 1.00 s: grid point 8
  Append(steps, 50, Quiet());
  for (const StepFeatures& step : steps) maker.Add(step, lines);
  maker.Finish(static_cast<std::int64_t>(steps.size()), lines);
  const std::vector<TrackEvent> written = Record(120, lines);
  EXPECT_EQ(NoteOnTicks(written), (std::vector<std::int64_t>{4 * 48, 8 * 48}));
  EXPECT_LT(LiveLatencyMs(kLookAheadSteps, GridTiming(120)), 220.0);
}

}  // namespace
