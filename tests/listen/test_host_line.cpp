// The host lines that `listen` makes, checked as text and as the library
// reads them.
#include "tools/zelqmidi/listen/host_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "log/note_names.h"
#include "support/recorder_test.h"
#include "tools/zelqmidi/listen/step_gate.h"
#include "zelqmidi/zelqmidi.h"

namespace {

// The level of digital silence in decibels: the logarithm of an amplitude falls without limit as
// the amplitude goes to zero.
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

TEST(NearestNote, NamesAndCentsOfKnownFrequencies) {
  struct Row {
    double frequencyHz;
    const char* name;
    int cents;
  };
  const Row rows[] = {
      {220.0, "A4", 0},                                              // MIDI 57, one octave below scientific naming
      {440.0, "A5", 0},                                              // MIDI 69
      {8.18, "C0", 1},                                               // MIDI 0 is 8.1758 Hz
      {12543.85, "G10", 0},                                          // MIDI 127
      {261.63, "C5", 0},                                             // middle C is MIDI 60
      {27.5, "A1", 0},      {4186.01, "C9", 0}, {226.37, "A4", 49},  // 49.4 cents above A4
      {226.40, "A4#", -50},  // 49.6 cents above A4: rounds to 50, which names the next note
      {226.43, "A4#", -50},  // just below the boundary of A4 and A4#
      {8.0, "C0", -38},      // below MIDI 0, still nearest to it
      {12900.0, "G10", 48}, {233.08, "A4#", 0}, {207.65, "G4#", 0},
  };
  for (const Row& row : rows) {
    const NearestNote nearest = FindNearestNote(row.frequencyHz);
    EXPECT_STREQ(NoteName(nearest.note), row.name) << row.frequencyHz << " Hz";
    EXPECT_EQ(nearest.cents, row.cents) << row.frequencyHz << " Hz";
  }
}

TEST(NearestNote, EveryNotesOwnFrequencyGivesItsIndexInTheLibrarysTable) {
  for (int note = 0; note < kMidiNoteCount; ++note) {
    // Equal temperament with note 69 at 440 Hz: twelve notes double the frequency, so note 57
    // gives 440 * 2^-1 = 220 Hz.
    const double frequencyHz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    const NearestNote nearest = FindNearestNote(frequencyHz);
    EXPECT_EQ(nearest.note, note);
    EXPECT_EQ(nearest.cents, 0) << "note " << note;
    const std::string name = NoteName(note);
    // A host line gives the note as text and not as an index, so the way from index to name and
    // back must return the same note.
    EXPECT_EQ(FindNoteIndex(name.c_str(), name.size()), note) << name;
    EXPECT_STREQ(name.c_str(), NoteNames[note]);
  }
}

TEST(NearestNote, CentsStayWithinMinus50AndPlus49AcrossASemitone) {
  // In hundredths of a cent the values are -6005 plus multiples of 30, so they end in 5 and stay
  // at least 0.05 away from a half cent, where floating-point error could tip the rounding either
  // way.
  for (double cents = -60.05; cents <= 160.0; cents += 0.3) {  // never on a half cent
    const NearestNote nearest = FindNearestNote(220.0 * std::pow(2.0, cents / 1200.0));
    EXPECT_GE(nearest.cents, -50) << cents;
    EXPECT_LE(nearest.cents, 49) << cents;
    // Note and cents joined on one scale, where 5700 is note 57 exactly. At 49.75 cents the
    // rounded value is 50, which must come back as note 58 with -50 cents: 5800 - 50 = 5750 = 5700
    // + 50.
    EXPECT_EQ(nearest.note * 100 + nearest.cents, 5700 + static_cast<int>(std::lround(cents))) << cents;
  }
}

TEST(NoteName, OnlyMidiNotesHaveNames) {
  EXPECT_STREQ(NoteName(-1), "");
  EXPECT_STREQ(NoteName(128), "");
  EXPECT_STREQ(NoteName(1), "C0#");
  // The octave in a name is the note divided by 12, with no offset: 120 / 12 = 10, and note 57 is
  // 4 * 12 + 9, the A of octave 4.
  EXPECT_STREQ(NoteName(120), "C10");
}

TEST(TimeStamp, HoursMinutesSecondsHundredths) {
  struct Row {
    std::int64_t centiseconds;
    const char* text;
  };
  // 123456 hundredths are 1234.56 seconds, that is 20 minutes and 34.56 seconds. A day has 8640000
  // hundredths, so that value is the first one past the clock and is held at the last valid stamp.
  const Row rows[] = {
      {0, "00:00:00:00"},       {1, "00:00:00:01"},       {99, "00:00:00:99"},
      {100, "00:00:01:00"},     {6000, "00:01:00:00"},    {123456, "00:20:34:56"},
      {360000, "01:00:00:00"},  {8639999, "23:59:59:99"},  // the last time a line can carry
      {8640000, "23:59:59:99"}, {-5, "00:00:00:00"},       // held inside the clock
  };
  for (const Row& row : rows) EXPECT_EQ(FormatTimeStamp(row.centiseconds), row.text) << row.centiseconds;
}

// The optional last argument of FormatToneLine is the tuning of the take in cents. It chooses the
// note, while the printed cents stay measured from that note's standard pitch. 452 Hz is 47 cents
// above A5; in a take 40 cents flat it counts as 87, which is nearer to A5#, so the line says 47 -
// 100 = -53. With a tuning the printed cents can therefore leave the range -50 to +49.
TEST(HostLine, ToneAndInformationLines) {
  struct Row {
    const char* label;
    std::string line;
    const char* expected;
  };
  // Levels round half away from zero (-7.5 gives -8) and are held between -999 and 0, and a zero
  // is printed without a sign. A finite level, however low, still makes a tone line; minus
  // infinity or NaN does not. 7.9 Hz lies about 59 cents below note 0 and 12910 Hz rounds to 50
  // cents above note 127, so neither has a note to name.
  const Row rows[] = {
      {"tone", FormatToneLine(20, 220.0, -20.4), "00:00:00:20 | 220.00 Hz | A4 | +0 | -20"},
      {"negative cents", FormatToneLine(6012, 435.0, -7.5), "00:01:00:12 | 435.00 Hz | A5 | -20 | -8"},
      {"positive cents", FormatToneLine(1, 445.5, -33.0), "00:00:00:01 | 445.50 Hz | A5 | +22 | -33"},
      {"level just below 0 rounds to 0", FormatToneLine(2, 220.0, -0.4), "00:00:00:02 | 220.00 Hz | A4 | +0 | 0"},
      {"level above 0 is held at 0", FormatToneLine(3, 220.0, 2.7), "00:00:00:03 | 220.00 Hz | A4 | +0 | 0"},
      {"lowest note", FormatToneLine(4, 8.0, -10.0), "00:00:00:04 | 8.00 Hz | C0 | -38 | -10"},
      {"highest note", FormatToneLine(5, 12543.85, -10.0), "00:00:00:05 | 12543.85 Hz | G10 | +0 | -10"},
      {"below note 0", FormatToneLine(6, 7.9, -10.0), "00:00:00:06 |  INFO> no input signal"},
      {"above note 127", FormatToneLine(7, 12910.0, -10.0), "00:00:00:07 |  INFO> no input signal"},
      {"digital silence", FormatToneLine(8, 220.0, kMinusInfinity), "00:00:00:08 |  INFO> no input signal"},
      {"no level", FormatToneLine(9, 220.0, std::nan("")), "00:00:00:09 |  INFO> no input signal"},
      {"no frequency", FormatToneLine(10, std::nan(""), -10.0), "00:00:00:10 |  INFO> no input signal"},
      {"very quiet", FormatToneLine(11, 220.0, -1e300), "00:00:00:11 | 220.00 Hz | A4 | +0 | -999"},
      // In a take tuned 40 cents flat: the note it meant, and the cents heard.
      {"tuned flat, 52 cents under A5", FormatToneLine(12, 427.0, -20.0, -40),
       "00:00:00:12 | 427.00 Hz | A5 | -52 | -20"},
      {"tuned flat, 47 cents over A5", FormatToneLine(13, 452.0, -20.0, -40),
       "00:00:00:13 | 452.00 Hz | A5# | -53 | -20"},
      {"tuned flat, no frequency", FormatToneLine(14, std::nan(""), -10.0, -40),
       "00:00:00:14 |  INFO> no input signal"},
      {"no signal", FormatNoSignalLine(8639999), "23:59:59:99 |  INFO> no input signal"},
      {"start of log", FormatStartOfLogLine(), "00:00:00:00 |  INFO> start of logfile"},
      {"end of log", FormatEndOfLogLine(450), "00:00:04:50 |  INFO> end of logfile"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.line, row.expected) << row.label;
  // A log reader finds the information texts at offset 15.
  EXPECT_EQ(FormatStartOfLogLine().substr(15), "INFO> start of logfile");
  // The stamp takes 11 characters and the separator with its two trailing spaces takes 4, which
  // puts the text at index 15.
  EXPECT_EQ(FormatEndOfLogLine(0).substr(15), "INFO> end of logfile");
  EXPECT_EQ(FormatNoSignalLine(0).substr(15), "INFO> no input signal");
}

TEST(StepGate, ATonePassesEveryGate) {
  const double nan = std::nan("");
  struct Row {
    const char* label;
    StepReading reading;
    bool useConfidence;
    bool tone;
  };
  // The limits themselves pass: confidence 0.8, level -60, and 30 and 5000 Hz. NaN must fail in
  // each field, and since every ordered comparison with NaN is false, a gate has to ask whether a
  // value is inside its limits, not whether it is outside them.
  const Row rows[] = {
      {"clean tone", {220.0, 0.99, -20.0}, true, true},
      {"no pitch", {0.0, 0.99, -20.0}, true, false},
      {"negative pitch", {-220.0, 0.99, -20.0}, true, false},
      {"unsure", {220.0, 0.79, -20.0}, true, false},
      {"just sure enough", {220.0, 0.8, -20.0}, true, true},
      {"unsure, no confidence gate", {220.0, 0.0, -20.0}, false, true},
      {"negative confidence, no confidence gate", {220.0, -3.0, -20.0}, false, true},
      {"quiet", {220.0, 0.99, -60.5}, true, false},
      {"just loud enough", {220.0, 0.99, -60.0}, true, true},
      {"digital silence", {220.0, 0.99, kMinusInfinity}, true, false},
      {"too low", {29.9, 0.99, -20.0}, true, false},
      {"lowest", {30.0, 0.99, -20.0}, true, true},
      {"too high (an onset artefact)", {8854.2, 0.99, -20.0}, true, false},
      {"highest", {5000.0, 0.99, -20.0}, true, true},
      {"no number as pitch", {nan, 0.99, -20.0}, true, false},
      {"no number as confidence", {220.0, nan, -20.0}, true, false},
      {"no number as level", {220.0, 0.99, nan}, true, false},
  };
  for (const Row& row : rows) {
    // The limits are the defaults of StepGate; a row changes only whether confidence counts.
    StepGate gate;
    gate.useConfidence = row.useConfidence;
    EXPECT_EQ(IsTone(row.reading, gate), row.tone) << row.label;
    const std::string line = LineOfStep(42, row.reading, gate);
    // The line must agree with the verdict in both directions: the no-signal text exactly when
    // IsTone says no.
    EXPECT_EQ(line == "00:00:00:42 |  INFO> no input signal", !row.tone) << row.label << ": " << line;
  }
}

// The steps of a sequence of readings that StepJudge takes as tones, as a
// string of 'T' (tone) and '.' (no signal).
std::string JudgeAll(const std::vector<double>& frequenciesHz, double maxGlideCents = kDefaultMaxGlideCents) {
  StepGate gate;
  gate.maxGlideCents = maxGlideCents;
  // One judge takes the whole sequence, because its verdict on a step depends on the steps before
  // it.
  StepJudge judge(gate);
  std::string verdicts;
  for (double frequencyHz : frequenciesHz) {
    // Confidence and level pass the default gates, so the pitch alone decides the verdict.
    const StepReading reading{frequencyHz, 0.99, -20.0};
    verdicts += judge.IsTone(reading) ? 'T' : '.';
  }
  return verdicts;
}

// The parentheses select the constructor with count and value; braces would ask for a list of
// elements.
std::vector<double> Repeat(double frequencyHz, int steps) { return std::vector<double>(steps, frequencyHz); }

// A part may be written as a braced value, such as {nothing}, which becomes a vector of one step.
std::vector<double> Join(std::initializer_list<std::vector<double>> parts) {
  std::vector<double> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Moves by `centsPerStep` for `steps` steps from `fromHz`.
std::vector<double> Glide(double fromHz, double centsPerStep, int steps) {
  // The start itself is left out, so a glide can follow a Repeat of the same pitch without
  // doubling a step. Each value is computed from fromHz, which keeps rounding errors from adding
  // up.
  std::vector<double> glide;
  for (int i = 1; i <= steps; ++i) glide.push_back(fromHz * std::pow(2.0, i * centsPerStep / 1200.0));
  return glide;
}

TEST(StepJudge, ATonesPitchMustHoldForTwoStepsBeforeItCounts) {
  struct Row {
    const char* label;
    std::vector<double> frequenciesHz;
    const char* verdicts;
  };
  const double nothing = 0.0;  // no pitch found
  // A new pitch gets two dots before its first T. The pitch 175 Hz is close to both 698 / 4 and
  // 880 / 5; its five steps fall short of the eight that a leap down from a sounding note must
  // wait, so it gives no T. The real octave leap gets eight dots and counts from its ninth step. A
  // silence clears the earlier note, so 220 Hz after it is not a leap and waits two steps only.
  const Row rows[] = {
      {"a steady tone, heard from its third step", Repeat(440.0, 6), "..TTTT"},
      {"a silence starts the count again", Join({Repeat(440.0, 4), {nothing}, Repeat(440.0, 4)}), "..TT...TT"},
      {"a glide of 30 cents a step is no tone", Join({Repeat(440.0, 3), Glide(440.0, 30.0, 5), Repeat(528.0, 3)}),
       "..T.......T"},
      {"a move of 15 cents a step is a tone", Join({Repeat(440.0, 3), Glide(440.0, 15.0, 4)}), "..TTTTT"},
      {"a step to the next semitone settles in two steps", Join({Repeat(440.0, 3), Repeat(466.16, 4)}), "..T..TT"},
      {"a common subharmonic between two notes is never a tone",
       Join({Repeat(698.0, 4), Repeat(175.0, 5), Repeat(880.0, 4)}), "..TT.......TT"},
      {"a real leap down an octave waits eight steps", Join({Repeat(440.0, 4), Repeat(220.0, 10)}), "..TT........TT"},
      {"after a silence a low note needs only two steps", Join({Repeat(880.0, 4), {nothing}, Repeat(220.0, 4)}),
       "..TT...TT"},
  };
  for (const Row& row : rows) EXPECT_EQ(JudgeAll(row.frequenciesHz), row.verdicts) << row.label;
}

TEST(StepJudge, AWideVibratoStaysOneTone) {
  // +-50 cents at 6 Hz, the widest of a singer's.
  std::vector<double> vibrato;
  vibrato.reserve(100);
  // With 100 steps a second the pitch moves fastest when crossing 440 Hz, by about 50 * 2 * pi * 6
  // / 100 = 18.8 cents a step. The default glide limit has to let this pass and still refuse the
  // 30 cents a step of the table above.
  for (int step = 0; step < 100; ++step)
    vibrato.push_back(440.0 * std::pow(2.0, 50.0 * std::sin(2.0 * 3.14159265 * 6.0 * step / 100.0) / 1200.0));
  EXPECT_EQ(JudgeAll(vibrato), ".." + std::string(98, 'T'));
}

TEST(StepJudge, WithoutTheGlideGateEveryStepThatPassesIsATone) {
  // A limit of 0 switches the glide gate off instead of forbidding all movement: the first step
  // counts at once, and so do moves of 100 cents. The step without a pitch still fails the
  // ordinary gates.
  EXPECT_EQ(JudgeAll(Join({Repeat(440.0, 2), Glide(440.0, 100.0, 3), {0.0}, Repeat(175.0, 2)}), 0.0), "TTTTT.TT");
}

TEST(StepJudge, TheLineOfAStepThatIsNoToneIsTheNoSignalLine) {
  StepJudge judge{StepGate{}};
  const StepReading a4{220.0, 0.99, -20.0};
  // LineOf feeds the judge just as IsTone does, so it is to be called once for each step and in
  // order. The same reading gives two no-signal lines before its first tone line.
  EXPECT_EQ(judge.LineOf(0, a4), "00:00:00:00 |  INFO> no input signal");
  EXPECT_EQ(judge.LineOf(1, a4), "00:00:00:01 |  INFO> no input signal");
  EXPECT_EQ(judge.LineOf(2, a4), "00:00:00:02 | 220.00 Hz | A4 | +0 | -20");
}

// The lines go into the library exactly as made here.
class HostLineRecording : public RecorderTest {};

TEST_F(HostLineRecording, TheLibraryReadsToneAndSilenceLines) {
  // An assertion that ends the test, since the events below mean nothing without a running
  // recording.
  ASSERT_EQ(StartMidiRecord(), 1);
  // LineOfStep keeps no history, so here a single reading makes a tone line at once, without the
  // two steps that StepJudge waits.
  StepGate gate;
  const StepReading a4{220.0, 0.99, -20.0};
  // Three cents sharp, so the line carries cents other than 0 and the library must still take the
  // note as C5#.
  const StepReading c5Sharp{277.18 * std::pow(2.0, 3 / 1200.0), 0.99, -30.0};
  const StepReading silence{0.0, 0.0, kMinusInfinity};
  // Each call judges the line before it, under that line's time.
  EXPECT_EQ(RecordMidiEvent(LineOfStep(20, a4, gate).c_str()), 0);        // marks the start
  EXPECT_EQ(RecordMidiEvent(LineOfStep(40, a4, gate).c_str()), 1);        // A4 (57, velocity 80) at tick 48
  EXPECT_EQ(RecordMidiEvent(LineOfStep(60, c5Sharp, gate).c_str()), 0);   // the same A4
  EXPECT_EQ(RecordMidiEvent(LineOfStep(80, silence, gate).c_str()), 1);   // C5# (61, velocity 60) at tick 192
  EXPECT_EQ(RecordMidiEvent(LineOfStep(100, silence, gate).c_str()), 1);  // silence at tick 240
  EXPECT_EQ(RecordMidiEvent(FormatEndOfLogLine(120).c_str()), 0);
  EXPECT_EQ(ToHex(NoteTrackData()), "00 C1 00 30 91 39 50 81 10 81 39 00 00 91 3D 3C 30 81 3D 00");
  EXPECT_TRUE(Messages().empty());
  // The result matches the three RecordMidiEvent calls above that returned 1.
  EXPECT_EQ(StopMidiRecord("take.mid"), 3);
}

TEST_F(HostLineRecording, AStartOfLogLineMadeHereOpensAConversion) {
  std::string log;
  // The log gets six lines of header before its start-of-log line.
  for (int i = 0; i < 6; ++i) log += "header line\n";
  StepGate gate;
  // The formatting functions return a line without its end, so each newline is added here.
  log += FormatStartOfLogLine() + "\n";
  log += LineOfStep(20, StepReading{220.0, 0.99, -20.0}, gate) + "\n";
  log += LineOfStep(40, StepReading{220.0, 0.99, -20.0}, gate) + "\n";
  log += FormatNoSignalLine(60) + "\n";
  log += FormatEndOfLogLine(80) + "\n";
  // The log must be on disk before LogToMidi runs, which takes a file name; its result is then
  // read from take.mid, the same name with another extension.
  WriteFileBytes("take.log", log);
  EXPECT_EQ(LogToMidi("take.log"), 10);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ReadFileBytes("take.mid").size(), 71u);
}

}  // namespace
