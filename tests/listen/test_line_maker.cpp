// The host side of `listen` from step readings to lines: the grid timing and
// the line writer checked against the library itself, and the whole way from
// made-up steps to recorded notes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "listen/tracker_steps.h"
#include "support/recorder_test.h"
#include "tools/zelqmidi/listen/grid_lines.h"
#include "tools/zelqmidi/listen/grid_timing.h"
#include "tools/zelqmidi/listen/level_gate.h"
#include "tools/zelqmidi/listen/line_maker.h"
#include "tools/zelqmidi/listen/note_tracker.h"
#include "zelqmidi/zelqmidi.h"

namespace {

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
  const std::vector<HandedLine> lines =
      LinesOf(80, {Start(75, 7300), Start(112, 7100), End(140), Start(150, 6900), End(200)}, 400);
  std::int64_t previous = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& text = lines[i].text;
    const std::int64_t stamp = ((std::stoll(text.substr(0, 2)) * 60 + std::stoll(text.substr(3, 2))) * 60 +
                                std::stoll(text.substr(6, 2))) *
                                   100 +
                               std::stoll(text.substr(9, 2));
    EXPECT_GE(static_cast<double>(stamp - previous), timing.stepCs()) << text;
    previous = stamp;
  }
}

TEST_F(LineMakerRecording, ATakeOfSilenceIsAnEmptyRecording) {
  EXPECT_TRUE(Record(100, LinesOf(100, {}, 500)).size() == 1);  // the program change only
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
}

// A4 struck again where the recording holds it, its odd harmonics not
// renewed at the stroke: the detector reads A4's tail for 200 ms, then A5
// holds with no onset of its own. The stroke was A5, struck over A4's tail:
// its grid point waits while A5 is read in view, and is written as A5. A4
// struck again, renewing its odd part, stays A4, and A5 follows as a note
// of its own.
TEST_F(LineMakerRecording, ANoteStruckOverTheTailAndReadLateIsWrittenAsTheOctaveAbove) {
  LibraryView view;  // tempo 100: 15 cs a step
  struct Case {
    const char* name;
    double oddAfterDb;
    std::vector<std::int64_t> ticks;
    std::vector<int> notes;
  };
  const Case cases[] = {
      {"struck over the tail", -36.0, {3 * 48, 7 * 48}, {69, 81}},
      {"the held note struck again", -24.0, {3 * 48, 7 * 48, 8 * 48}, {69, 69, 81}},
  };
  for (const Case& c : cases) {
    LineMaker maker(NoteTrackerSettings{}, LevelGate(std::nullopt, -40.0), view);
    std::vector<HandedLine> lines;
    std::vector<StepFeatures> steps;
    Append(steps, 45, Quiet());
    Append(steps, 57, ToneOverHeldA4(6900.0, -20.0, -26.0, -32.0));  // 0.45 s: grid point 3
    Append(steps, 3, ToneOverHeldA4(6900.0, -28.0, -34.0, -40.0));
    steps.push_back(ToneOverHeldA4(6900.0, -27.0, -34.0, -40.0, 105.5));  // 1.05 s: grid point 7
    Append(steps, 19, ToneOverHeldA4(6900.0, -20.0, c.oddAfterDb, -34.0));
    steps[110] = ToneOverHeldA4(8100.0, -20.0, c.oddAfterDb, -34.0);  // A5 read once early
    Append(steps, 30, ToneOverHeldA4(8100.0, -20.0, -40.0, -30.0));
    Append(steps, 30, Quiet());
    for (const StepFeatures& step : steps) maker.Add(step, lines);
    maker.Finish(static_cast<std::int64_t>(steps.size()), lines);
    const std::vector<TrackEvent> written = Record(100, lines);
    EXPECT_EQ(NoteOnTicks(written), c.ticks) << c.name;
    std::vector<int> notes;
    for (const TrackEvent& event : written) {
      if ((event.status & 0xF0) == 0x90) notes.push_back(event.note);
    }
    EXPECT_EQ(notes, c.notes) << c.name;
  }
}

}  // namespace

namespace {

// A take sung 45 cents flat: C5, D5, E5, then C5 once more, 10 cents
// flatter still, which at A 440 names B4: named from where the take is
// tuned, it is the C5 meant, with the cents heard.
TEST_F(LineMakerRecording, ATakeSungFlatIsNamedFromWhereItIsTuned) {
  LibraryView view;  // tempo 100
  LineMaker maker(NoteTrackerSettings{}, LevelGate(std::nullopt, -40.0), view);
  std::vector<HandedLine> lines;
  std::vector<StepFeatures> steps;
  Append(steps, 50, Quiet());
  for (const double cents : {7155.0, 7355.0, 7555.0, 7145.0}) {
    Append(steps, 120, Tone(cents, -20.0));
    Append(steps, 30, Quiet());
  }
  for (const StepFeatures& step : steps) maker.Add(step, lines);
  maker.Finish(static_cast<std::int64_t>(steps.size()), lines);
  EXPECT_NEAR(maker.tuningCents(), -46, 2);
  std::vector<int> notes;
  for (const TrackEvent& event : Record(100, lines)) {
    if ((event.status & 0xF0) == 0x90) notes.push_back(event.note);
  }
  EXPECT_EQ(notes, (std::vector<int>{72, 74, 76, 72}));
  bool heard = false;  // the last C5's line carries the cents heard
  for (const HandedLine& line : lines) heard = heard || line.text.find("| -55 |") != std::string::npos;
  EXPECT_TRUE(heard);
}

}  // namespace
