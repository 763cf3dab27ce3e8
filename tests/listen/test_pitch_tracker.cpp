// The sound side on libaubio: reading audio in 10 ms steps and the pitch
// detector's readings, on signals made here.
#include "tools/zelqmidi/listen/aubio/listen_input.h"
#include "tools/zelqmidi/listen/aubio/pitch_tracker.h"

#include <aubio/aubio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/zelqmidi/listen/host_line.h"
#include "tools/zelqmidi/listen/raw_pcm_input.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> Sine(double frequencyHz, double amplitude, unsigned rateHz, std::size_t samples) {
  std::vector<float> signal(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    signal[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * frequencyHz * static_cast<double>(i) / rateHz));
  }
  return signal;
}

// The result is signed: 880 against 440 gives 1200, an octave, and a semitone is 100. A reading of
// 0 Hz gives minus infinity, so a tolerance check on its absolute value fails, as it should for a
// missed tone.
double CentsBetween(double a, double b) { return 1200.0 * std::log2(a / b); }

// The readings of every step of `signal` at `rateHz`.
std::vector<StepReading> Analyse(const std::vector<float>& signal, unsigned rateHz, const char* method = "yin") {
  std::string error;
  // The division drops a remainder, so the rate has to lie on the step grid, as AnalysisRateFor
  // makes it: 22100 Hz gives steps of 221 samples.
  const std::size_t step = rateHz / kStepsPerSecond;
  auto tracker = PitchTracker::Create(method, WindowSamplesFor(rateHz), step, rateHz, kDefaultSilenceDb, error);
  // An ASSERT needs a function that returns void. Here a failure is recorded and the empty list
  // returned below, which the callers' size checks or indexing rely on not happening.
  EXPECT_TRUE(tracker) << error;
  std::vector<StepReading> readings;
  if (!tracker) return readings;
  // One tracker takes the steps in order, because its window is longer than a step and reaches
  // back over earlier ones. Analyse gets a pointer without a length, so a last piece shorter than
  // a step is left out.
  for (std::size_t at = 0; at + step <= signal.size(); at += step) readings.push_back(tracker->Analyse(&signal[at]));
  return readings;
}

// Gives two bytes a sample, the low one first. Samples must lie within -1 to 1, or the 16-bit
// value overflows; 0.5 becomes 16384 and is written as 00 40.
std::vector<std::uint8_t> Pcm16(const std::vector<float>& signal) {
  std::vector<std::uint8_t> bytes;
  for (float sample : signal) {
    const auto value = static_cast<std::int16_t>(std::lround(sample * 32767.0f));
    // The value goes through an unsigned type so that both bytes come from its bit pattern: -1 is
    // FFFF and gives FF FF.
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
  }
  return bytes;
}

// Every sample the input gives, until its end.
std::vector<float> ReadAll(AudioInput& input) {
  std::vector<float> all;
  std::vector<float> step(input.stepSamples());
  for (;;) {
    // A short last step is padded with zeros, so only the samples counted are kept. A count of 0
    // means the end or a read error; the input's error() tells which.
    const std::size_t got = input.Read(step.data());
    if (got == 0) break;
    all.insert(all.end(), step.begin(), step.begin() + static_cast<std::ptrdiff_t>(got));
  }
  return all;
}

// Bytes fed through a pipe in pieces of `piece` bytes, from another thread.
class PipeFeed {
 public:
  PipeFeed(std::vector<std::uint8_t> bytes, std::size_t piece) : m_bytes(std::move(bytes)) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    m_readEnd = ends[0];
    const int writeEnd = ends[1];
    m_writer = std::thread([this, writeEnd, piece] {
      for (std::size_t at = 0; at < m_bytes.size(); at += piece) {
        const std::size_t length = std::min(piece, m_bytes.size() - at);
        if (write(writeEnd, m_bytes.data() + at, length) != static_cast<ssize_t>(length)) break;
      }
      close(writeEnd);
    });
  }
  ~PipeFeed() {
    m_writer.join();
    close(m_readEnd);
  }
  // The pipe's read end, opened again by its name as the command opens a file.
  SystemFile File() const { return SystemFile::OpenForReading("/proc/self/fd/" + std::to_string(m_readEnd)); }

 private:
  std::vector<std::uint8_t> m_bytes;
  int m_readEnd = -1;
  std::thread m_writer;
};

TEST(Rates, AStepIsAWholeNumberOfSamples) {
  const unsigned rows[][2] = {{44100, 44100}, {48000, 48000}, {8000, 8000},  {22050, 22100},
                              {11025, 11000}, {1050, 1100},   {96000, 96000}};
  for (const auto& row : rows) EXPECT_EQ(AnalysisRateFor(row[0]), row[1]) << row[0];
}

// Files above 24 kHz are brought down by a whole factor, as far as the
// highest tone asked for keeps four samples a period.
TEST(Rates, FilesAreHeardAtUpTo24kHz) {
  // Each row holds the source rate, the highest tone and the expected rate. 88200 / 3 is still
  // above 24 kHz, so it is divided by 4 to 22050, then put on the grid. 32000 stays, since half of
  // it is under 4 * 5000. With a highest tone of 8000 Hz, 96000 stops at a third, which is exactly
  // 4 * 8000.
  const double rows[][3] = {{44100, 5000, 22100}, {48000, 5000, 24000}, {96000, 5000, 24000},
                            {88200, 5000, 22100}, {32000, 5000, 32000}, {22050, 5000, 22100},
                            {16000, 5000, 16000}, {44100, 8000, 44100}, {96000, 8000, 32000}};
  for (const auto& row : rows) {
    EXPECT_EQ(FileAnalysisRateFor(static_cast<unsigned>(row[0]), row[1]), static_cast<unsigned>(row[2]))
        << row[0] << " " << row[1];
  }
}

TEST(Rates, TheWindowSpansAbout46Milliseconds) {
  // The sizes are powers of two, so the span varies with the rate: 2048 samples last 46.4 ms at
  // 44100 Hz and 42.7 ms at 48000 Hz. At 8000 Hz, 512 samples last 64 ms, where 256 would last
  // only 32 ms.
  const unsigned rows[][2] = {{44100, 2048}, {48000, 2048}, {22100, 1024}, {11000, 512},
                              {96000, 4096}, {8000, 512},   {192000, 8192}};
  for (const auto& row : rows) EXPECT_EQ(WindowSamplesFor(row[0]), row[1]) << row[0];
}

TEST(PitchTracker, YinReadsSteadyTonesWithinAFewCents) {
  const double frequencies[] = {55.0, 110.0, 220.0, 329.63, 440.0, 880.0, 1760.0, 3520.0};
  for (unsigned rate : {44100u, 48000u, 22100u}) {
    for (double frequencyHz : frequencies) {
      // The fewer samples a period spans, the coarser the reading: half a
      // cent from 40 samples on, 2.5 cents from 12; at 6 samples (3520 Hz at
      // 22.1 kHz) still the right note.
      const double periodSamples = rate / frequencyHz;
      const double toleranceCents = periodSamples >= 40 ? 0.5 : periodSamples >= 12 ? 2.5 : 25.0;
      const std::vector<StepReading> readings = Analyse(Sine(frequencyHz, 0.5, rate, rate / 2), rate);
      ASSERT_EQ(readings.size(), 50u);
      // The window spans between four and five steps, so the first readings are made while it is
      // still filling. Ten steps leave that start well behind.
      for (std::size_t i = 10; i < readings.size(); ++i) {
        EXPECT_LT(std::fabs(CentsBetween(readings[i].frequencyHz, frequencyHz)), toleranceCents)
            << frequencyHz << " Hz at " << rate << " Hz, step " << i;
        EXPECT_GT(readings[i].confidence, kDefaultMinConfidence + 0.1);
        // A sine of amplitude 0.5 has an RMS of -9.03 dBFS; a step holds no
        // whole number of periods, so it reads a little off.
        EXPECT_NEAR(readings[i].levelDb, -9.03, 0.5);
      }
    }
  }
}

// Harmonic tones with an amplitude that changes over time.
struct Voice {
  double frequencyHz;
  // The first entry is the amplitude of the fundamental, the second that of twice its frequency,
  // and so on; 0.0 leaves a harmonic out.
  std::vector<double> harmonics;
  std::function<double(double)> amplitude;  // of the time in seconds
};

std::vector<float> Voices(const std::vector<Voice>& voices, unsigned rateHz, double seconds) {
  std::vector<float> signal(static_cast<std::size_t>(seconds * rateHz));
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const double t = static_cast<double>(i) / rateHz;
    double sample = 0.0;
    for (const Voice& voice : voices) {
      const double amplitude = voice.amplitude(t);
      for (std::size_t h = 0; h < voice.harmonics.size(); ++h) {
        const double n = static_cast<double>(h + 1);
        // The phase runs from the start of the signal, not of the note, so a voice that falls
        // silent and returns goes on as if it had sounded all along.
        sample += amplitude * voice.harmonics[h] * std::sin(2.0 * kPi * n * voice.frequencyHz * t + n);
      }
    }
    // The factor keeps the sum within full scale: kRichTone adds up to 2.28 at most, so two such
    // voices at full amplitude reach no more than 0.2 * 4.56 = 0.91.
    signal[i] = static_cast<float>(0.2 * sample);
  }
  return signal;
}

// libaubio's own detector on the same steps, without the second looks.
std::vector<StepReading> AnalyseByLibaubio(const std::vector<float>& signal, unsigned rateHz) {
  const std::size_t step = rateHz / kStepsPerSecond;
  // Window, step and silence level are those Analyse gives the tracker, and the method is fixed to
  // "yinfast". The two lists can be compared step by step only when Analyse is called with that
  // method too.
  aubio_pitch_t* detector = new_aubio_pitch("yinfast", WindowSamplesFor(rateHz), static_cast<uint_t>(step), rateHz);
  aubio_pitch_set_unit(detector, "Hz");
  aubio_pitch_set_silence(detector, static_cast<smpl_t>(kDefaultSilenceDb));
  fvec_t* input = new_fvec(static_cast<uint_t>(step));
  fvec_t* output = new_fvec(1);
  std::vector<StepReading> readings;
  for (std::size_t at = 0; at + step <= signal.size(); at += step) {
    std::copy(signal.begin() + static_cast<std::ptrdiff_t>(at), signal.begin() + static_cast<std::ptrdiff_t>(at + step),
              input->data);
    aubio_pitch_do(detector, input, output);
    // Only the frequency and the confidence are filled in, so levelDb of these readings must not
    // be compared.
    StepReading reading;
    reading.frequencyHz = output->data[0];
    reading.confidence = aubio_pitch_get_confidence(detector);
    readings.push_back(reading);
  }
  del_fvec(output);
  del_fvec(input);
  del_aubio_pitch(detector);
  return readings;
}

// A reading that passes the confidence gate on another note than `frequencyHz`.
bool ReadsOtherNote(const StepReading& reading, double frequencyHz) {
  // Fifty cents is half a semitone: 445 Hz is 20 cents from 440 and counts as the same note, 466
  // Hz does not. A confident reading of 0 Hz counts as another note, while an unsure reading never
  // does, so a caller that needs a sure one must check the confidence as well.
  return reading.confidence >= kDefaultMinConfidence &&
         !(reading.frequencyHz > 0.0 && std::fabs(CentsBetween(reading.frequencyHz, frequencyHz)) <= 50.0);
}

const std::vector<double> kRichTone = {1.0, 0.5, 0.33, 0.25, 0.2};

// A sung B4 is released at 0.5 s and fades over a quarter of a second while
// A4 swells under it: together they read between the two, or as their common
// subharmonic (55 Hz), as confidently as a tone. Without the held B4 the
// window holds A4 alone.
TEST(PitchTracker, HearsANoteUnderTheReleaseOfTheNoteBefore) {
  const unsigned rate = 22100;
  const std::vector<float> signal =
      Voices({{493.88, kRichTone, [](double t) { return t < 0.5 ? 1.0 : std::exp(-(t - 0.5) / 0.25); }},
              {440.0, kRichTone, [](double t) { return t < 0.5 ? 0.0 : std::min(1.0, (t - 0.5) / 0.2); }}},
             rate, 1.0);
  const std::vector<StepReading> plain = AnalyseByLibaubio(signal, rate);
  const std::vector<StepReading> readings = Analyse(signal, rate, "yinfast");
  ASSERT_EQ(readings.size(), plain.size());
  // 100 ms after A4 began, while B4 still sounds at a third of it and more.
  int plainOff = 0;
  for (std::size_t i = 60; i < 75; ++i) {
    if (ReadsOtherNote(plain[i], 440.0)) ++plainOff;
    EXPECT_FALSE(ReadsOtherNote(readings[i], 440.0)) << "step " << i << ": " << readings[i].frequencyHz;
    EXPECT_GE(readings[i].confidence, kDefaultMinConfidence) << "step " << i;
  }
  EXPECT_GE(plainOff, 5) << "the fixture no longer shows the fault";
  // B4 before its release and A4 once alone are read as the detector reads them.
  for (std::size_t i : {20u, 45u, 95u}) {
    EXPECT_DOUBLE_EQ(readings[i].frequencyHz, plain[i].frequencyHz) << "step " << i;
    EXPECT_FALSE(readings[i].octaveBelowDetector) << "step " << i;
  }
}

// A sung B4 sounds on while A4 swells under it from 0.5 s, weaker (a new
// note's slow attack under the old one's release): the detector still
// reads B4, but with B4 taken out of the window A4 is heard under it within
// a few steps. A4 released under a new B4 is the note held before, ringing
// on: no note heard under B4 while it may ring; but A4 swelling again under
// B4 half a second later is heard.
TEST(PitchTracker, HearsANewNoteUnderTheNoteStillRead) {
  const unsigned rate = 22100;
  auto near = [](double hz, double frequencyHz) {
    return hz > 0.0 && std::fabs(CentsBetween(hz, frequencyHz)) <= 50.0;
  };
  const std::vector<StepReading> swelling = Analyse(
      Voices({{493.88, kRichTone, [](double) { return 1.0; }},
              {440.0, kRichTone, [](double t) { return t < 0.5 ? 0.0 : 0.4 * std::min(1.0, (t - 0.5) / 0.2); }}},
             rate, 0.8),
      rate, "yinfast");
  for (std::size_t i = 0; i < 50; ++i) EXPECT_FALSE(near(swelling[i].underHz, 440.0)) << "step " << i;
  int heard = 0;
  for (std::size_t i = 55; i < 70; ++i) {
    EXPECT_TRUE(near(swelling[i].frequencyHz, 493.88)) << "the fixture no longer shows the fault at step " << i;
    if (near(swelling[i].underHz, 440.0)) ++heard;
  }
  EXPECT_GE(heard, 14);
  const std::vector<StepReading> returning = Analyse(
      Voices({{440.0, kRichTone,
               [](double t) {
                 return t < 0.5 ? 1.0 : t < 1.0 ? std::exp(-(t - 0.5) / 0.1) : 0.4 * std::min(1.0, (t - 1.0) / 0.2);
               }},
              {493.88, kRichTone, [](double t) { return t < 0.5 ? 0.0 : 1.0; }}},
             rate, 1.3),
      rate, "yinfast");
  for (std::size_t i = 55; i < 70; ++i) {
    EXPECT_TRUE(near(returning[i].frequencyHz, 493.88)) << "step " << i;
    EXPECT_FALSE(near(returning[i].underHz, 440.0)) << "step " << i;
  }
  heard = 0;
  for (std::size_t i = 105; i < 120; ++i) {
    EXPECT_TRUE(near(returning[i].frequencyHz, 493.88)) << "step " << i;
    if (near(returning[i].underHz, 440.0)) ++heard;
  }
  EXPECT_GE(heard, 12);
}

// A held A4 with a high tone ringing beside it (an overtone of a note
// before, 1480 Hz): taken out of the window, A4 leaves that tone alone, but
// it is no note that follows A4.
TEST(PitchTracker, TakesNoOvertoneStillRingingForTheNextNote) {
  const unsigned rate = 22100;
  const std::vector<float> signal = Voices({{440.0, kRichTone, [](double) { return 1.0; }},
                                            {1480.0, {1.0}, [](double t) { return t < 0.4 ? 0.0 : 0.5; }}},
                                           rate, 1.0);
  const std::vector<StepReading> readings = Analyse(signal, rate, "yinfast");
  for (std::size_t i = 40; i < readings.size(); ++i) {
    EXPECT_FALSE(readings[i].frequencyHz > 0.0 && std::fabs(CentsBetween(readings[i].frequencyHz, 1480.0)) < 100.0)
        << "step " << i;
  }
}

// A tune that goes back and forth between two notes, each taking over from
// the last at once: every reading stays the detector's own.
TEST(PitchTracker, LeavesCleanNotesAsTheDetectorReadsThem) {
  const unsigned rate = 22100;
  auto every = [](double phase) { return [phase](double t) { return std::fmod(t + phase, 0.3) < 0.15 ? 1.0 : 0.0; }; };
  const std::vector<float> signal = Voices({{392.0, kRichTone, every(0.0)}, {440.0, kRichTone, every(0.15)}}, rate,
                                           1.5);
  const std::vector<StepReading> plain = AnalyseByLibaubio(signal, rate);
  const std::vector<StepReading> readings = Analyse(signal, rate, "yinfast");
  ASSERT_EQ(readings.size(), plain.size());
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (plain[i].confidence < 0.9) continue;
    EXPECT_DOUBLE_EQ(readings[i].frequencyHz, plain[i].frequencyHz) << "step " << i;
  }
}

// A tone whose second harmonic is 14 dB over its fundamental, which the
// detector takes for the note an octave up: the reading says that it lies
// an octave under the detector's.
TEST(PitchTracker, ReadsAWeakFundamentalAtItsOwnOctave) {
  const unsigned rate = 22100;
  const std::vector<float> signal = Voices({{220.0, {0.2, 1.0, 0.0, 0.3}, [](double) { return 1.0; }}}, rate, 0.5);
  const std::vector<StepReading> plain = AnalyseByLibaubio(signal, rate);
  const std::vector<StepReading> readings = Analyse(signal, rate, "yinfast");
  ASSERT_EQ(readings.size(), 50u);
  EXPECT_NEAR(CentsBetween(plain[30].frequencyHz, 440.0), 0.0, 25.0) << "the fixture no longer shows the fault";
  for (std::size_t i = 10; i < readings.size(); ++i) {
    EXPECT_NEAR(CentsBetween(readings[i].frequencyHz, 220.0), 0.0, 25.0) << "step " << i;
    EXPECT_EQ(readings[i].octaveBelowDetector, std::fabs(CentsBetween(plain[i].frequencyHz, 440.0)) < 25.0)
        << "step " << i;
  }
}

// A clarinet's C5 and then its C6, in a room: the detector reads C6 over
// C5's echoes, but with the held C5 taken out of the window every harmonic
// of C6 goes with it, and what is left may read as a third of C6's
// frequency (F4), confidently. C6 is kept.
TEST(PitchTracker, KeepsTheOctaveOverTheHeldNoteThatTakingItOutLeavesAnUndertone) {
  const unsigned rate = 22100;
  const double low = 261.63;
  const double high = 2.0 * low;
  const std::vector<double> clarinet = {1.0, 0.02, 0.6, 0.02, 0.4, 0.02, 0.25};
  const std::vector<float> dry =
      Voices({{low, clarinet, [](double t) { return t < 0.45 ? 1.0 : 0.0; }},
              {high, clarinet, [](double t) { return t < 0.5 ? 0.0 : std::min(1.0, (t - 0.5) / 0.02); }}},
             rate, 1.0);
  // A room: the sound and its echoes, noise fading by 1/e every 100 ms.
  std::vector<double> echoes(static_cast<std::size_t>(0.4 * rate));
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < echoes.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    echoes[i] = 0.3 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) *
                std::exp(-static_cast<double>(i) / (0.1 * rate));
  }
  echoes[0] = 1.0;
  std::vector<float> signal(dry.size());
  for (std::size_t i = 0; i < dry.size(); ++i) {
    double sum = 0.0;
    for (std::size_t k = 0; k < echoes.size() && k <= i; ++k) sum += echoes[k] * dry[i - k];
    signal[i] = static_cast<float>(sum);
  }
  const std::vector<StepReading> plain = AnalyseByLibaubio(signal, rate);
  const std::vector<StepReading> readings = Analyse(signal, rate, "yinfast");
  int plainHigh = 0;
  int undertone = 0;
  for (std::size_t i = 52; i < 95; ++i) {
    if (plain[i].frequencyHz > 0.0 && std::fabs(CentsBetween(plain[i].frequencyHz, high)) < 50.0) ++plainHigh;
    if (readings[i].frequencyHz > 0.0 && std::fabs(CentsBetween(readings[i].frequencyHz, high / 3.0)) < 50.0) {
      ++undertone;
    }
  }
  EXPECT_GE(plainHigh, 20) << "the fixture no longer shows the fault";
  EXPECT_EQ(undertone, 0);
}

// Each step splits its window at half the period of the note held: A3's
// odd harmonics and the rest. A4 struck over A3's fading tail (a room's)
// adds only to the rest; A3 struck again, from a dip, renews both.
TEST(PitchTracker, SplitsTheWindowAtHalfTheHeldNotesPeriod) {
  const unsigned rate = 22100;
  auto held = [](double t) { return t < 0.5 ? 1.0 : 0.4 * std::exp(-(t - 0.5) / 0.3); };
  auto struck = [](double t) { return t < 0.5 ? 0.0 : std::min(1.0, (t - 0.5) / 0.02); };
  auto again = [](double t) { return t < 0.45 ? 1.0 : t < 0.5 ? 0.3 : std::min(1.0, 0.3 + (t - 0.5) / 0.02); };
  struct Case {
    const char* name;
    std::vector<Voice> voices;
    bool oddRises;
  };
  const Case cases[] = {
      {"the octave over the tail", {{220.0, kRichTone, held}, {440.0, kRichTone, struck}}, false},
      {"the held note struck again", {{220.0, kRichTone, again}}, true},
  };
  for (const Case& c : cases) {
    const std::vector<StepReading> readings = Analyse(Voices(c.voices, rate, 1.0), rate, "yinfast");
    ASSERT_EQ(readings.size(), 100u);
    double oddBefore = 0.0;  // the last step before the stroke
    double evenBefore = 0.0;
    for (std::size_t i = 40; i < 50; ++i) {
      ASSERT_TRUE(readings[i].heldHalves) << c.name << ", step " << i;
      EXPECT_NEAR(readings[i].heldHalves->heldCents, 5700.0, 10.0) << c.name << ", step " << i;
      oddBefore = readings[i].heldHalves->oddDb;
      evenBefore = readings[i].heldHalves->evenDb;
    }
    // 100 ms after the stroke, before A4 is held in its own right.
    ASSERT_TRUE(readings[60].heldHalves) << c.name;
    EXPECT_NEAR(readings[60].heldHalves->heldCents, 5700.0, 10.0) << c.name;
    EXPECT_EQ(readings[60].heldHalves->oddDb > oddBefore + 6.0, c.oddRises) << c.name;
    EXPECT_EQ(readings[60].heldHalves->oddDb < oddBefore - 6.0, !c.oddRises) << c.name;
    EXPECT_GT(readings[60].heldHalves->evenDb, evenBefore + 6.0) << c.name;
  }
  // Silence holds no note.
  EXPECT_FALSE(Analyse(std::vector<float>(rate / 2, 0.0f), rate, "yinfast")[30].heldHalves);
}

TEST(PitchTracker, DigitalSilenceIsMinusInfinityAndGivesTheNoSignalLine) {
  const std::vector<float> silence(44100 / 5, 0.0f);
  StepGate gate;
  for (const char* method : {"yin", "yinfft", "mcomb"}) {
    for (const StepReading& reading : Analyse(silence, 44100, method)) {
      // The logarithm of a zero level is minus infinity. The sign is tested too, because isinf
      // alone would also take plus infinity.
      EXPECT_TRUE(std::isinf(reading.levelDb) && reading.levelDb < 0) << method << ": " << reading.levelDb;
      EXPECT_EQ(LineOfStep(7, reading, gate), "00:00:00:07 |  INFO> no input signal") << method;
    }
  }
}

TEST(PitchTracker, AFullScaleToneHasLevelZero) {
  std::vector<float> square(44100 / 5);
  // The sign flips every 50 samples, a period of 100. Every sample has magnitude 1, so the RMS is
  // exactly full scale wherever a step cuts the period; a full-scale sine would read 3 dB lower.
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;  // 441 Hz
  const std::vector<StepReading> readings = Analyse(square, 44100);
  StepGate gate;
  const std::string line = LineOfStep(15, readings.back(), gate);
  // The level is the last field of the line. The four characters take in the separator, so -10 or
  // -0 would not pass for 0.
  EXPECT_EQ(line.substr(line.size() - 4), " | 0") << line;
}

TEST(PitchTracker, WhiteNoiseIsNotATone) {
  std::vector<float> noise(44100);
  // The fixed seed makes each run hear the same noise, so the count of at most 2 tones in 100
  // steps does not vary by chance.
  std::srand(7);
  for (float& sample : noise) sample = static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX) - 0.5f;
  StepGate gate;
  int tones = 0;
  for (const StepReading& reading : Analyse(noise, 44100)) tones += IsTone(reading, gate) ? 1 : 0;
  EXPECT_LE(tones, 2);
}

TEST(PitchTracker, RefusesAnUnknownMethodAndAWindowShorterThanAStep) {
  std::string error;
  EXPECT_FALSE(PitchTracker::Create("guess", 2048, 441, 44100, -60.0, error));
  EXPECT_NE(error.find("guess"), std::string::npos) << error;
  // Cleared so that the next check sees only the message of the second refusal, where a window of
  // 256 samples is shorter than the step of 441.
  error.clear();
  EXPECT_FALSE(PitchTracker::Create("yin", 256, 441, 44100, -60.0, error));
  EXPECT_FALSE(error.empty());
}

// libaubio's "mcomb" filters with a C-weighting made only for some rates;
// at others its first step crashes.
TEST(PitchTracker, RefusesMcombAtARateItsFilterLacks) {
  std::string error;
  EXPECT_FALSE(PitchTracker::Create("mcomb", 1024, 221, 22100, -60.0, error));
  EXPECT_NE(error.find("not at the analysis rate of 22100 Hz"), std::string::npos) << error;
  for (const unsigned rate : {8000u, 16000u, 24000u, 44100u, 48000u}) {
    error.clear();
    const std::size_t step = rate / kStepsPerSecond;
    auto tracker = PitchTracker::Create("mcomb", WindowSamplesFor(rate), step, rate, -60.0, error);
    ASSERT_TRUE(tracker) << rate << ": " << error;
    const std::vector<float> tone = Sine(440.0, 0.5, rate, step * 3);
    // The readings are not looked at: that three steps run without a crash is the test.
    for (std::size_t at = 0; at < tone.size(); at += step) tracker->Analyse(&tone[at]);
  }
}

// The share of steps whose confidence reaches the gate's default.
double ShareSure(const std::vector<StepReading>& readings) {
  std::size_t sure = 0;
  for (const StepReading& reading : readings) sure += reading.confidence >= kDefaultMinConfidence ? 1 : 0;
  return readings.empty() ? 0.0 : static_cast<double>(sure) / static_cast<double>(readings.size());
}

// A method reports a confidence exactly when its confidence can gate a step,
// measured on two signals: at the gate's default, nearly every step of a held
// tone passes and nearly no step of white noise does.
TEST(MethodReportsConfidence, ExactlyTheMethodsWhoseConfidenceTellsAToneFromNoise) {
  constexpr unsigned kRateHz = 44100;
  const std::vector<float> tone = Sine(440.0, 0.3, kRateHz, kRateHz);
  std::mt19937 random(20);
  std::uniform_real_distribution<float> sample(-0.3f, 0.3f);
  std::vector<float> noise(kRateHz);
  for (float& value : noise) value = sample(random);
  for (const char* method : {"yin", "yinfast", "yinfft", "mcomb", "fcomb", "schmitt", "specacf"}) {
    const double toneSure = ShareSure(Analyse(tone, kRateHz, method));
    const double noiseSure = ShareSure(Analyse(noise, kRateHz, method));
    const bool tellsToneFromNoise = toneSure >= 0.9 && noiseSure <= 0.1;
    EXPECT_EQ(MethodReportsConfidence(method), tellsToneFromNoise)
        << method << ": " << toneSure << " of the tone's steps sure, " << noiseSure << " of the noise's";
  }
}

TEST(RawPcm, SamplesArriveAsWrittenInAnyPieces) {
  // Little-endian: 00 80 is -32768, FF 7F is 32767; an odd number of bytes
  // per write splits samples between reads.
  std::vector<std::uint8_t> bytes = {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF};
  std::vector<float> expected = {-1.0f, 32767.0f / 32768.0f, 0.0f, 1.0f / 32768.0f, -1.0f / 32768.0f};
  for (std::size_t piece : {1u, 3u, 4096u}) {
    PipeFeed feed(bytes, piece);
    auto input = OpenRawPcm(feed.File(), 8000, {});
    EXPECT_EQ(input->analysisRateHz(), 8000u);
    std::vector<float> step(input->stepSamples(), 99.0f);
    ASSERT_EQ(input->Read(step.data()), expected.size()) << "pieces of " << piece;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(step[i], expected[i]) << i;
    for (std::size_t i = expected.size(); i < step.size(); ++i) EXPECT_EQ(step[i], 0.0f) << "padding " << i;
    EXPECT_EQ(input->Read(step.data()), 0u);
    EXPECT_TRUE(input->error().empty());
  }
}

TEST(RawPcm, ATrailingHalfSampleIsDropped) {
  PipeFeed feed({0x10, 0x00, 0x20}, 1);
  auto input = OpenRawPcm(feed.File(), 8000, {});
  EXPECT_EQ(ReadAll(*input).size(), 1u);
}

TEST(RawPcm, ARateOffTheStepGridIsResampledKeepingPitchAndLength) {
  const unsigned rate = 22050;
  const std::vector<float> tone = Sine(440.0, 0.5, rate, rate);  // one second
  PipeFeed feed(Pcm16(tone), 1000);
  auto input = OpenRawPcm(feed.File(), rate, {});
  EXPECT_EQ(input->sourceRateHz(), rate);
  EXPECT_EQ(input->analysisRateHz(), 22100u);
  EXPECT_EQ(input->stepSamples(), 221u);
  const std::vector<float> resampled = ReadAll(*input);
  EXPECT_NEAR(static_cast<double>(resampled.size()), 22100.0, 2.0);
  const std::vector<StepReading> readings = Analyse(resampled, 22100);
  ASSERT_GE(readings.size(), 99u);
  for (std::size_t i = 10; i < readings.size() - 1; ++i) {
    EXPECT_LT(std::fabs(CentsBetween(readings[i].frequencyHz, 440.0)), 1.0) << "step " << i;
  }
}

TEST(RawPcm, AReadErrorIsTold) {
  auto input = OpenRawPcm(SystemFile(), 44100, {});
  std::vector<float> step(input->stepSamples());
  EXPECT_EQ(input->Read(step.data()), 0u);
  EXPECT_NE(input->error().find("cannot read standard input"), std::string::npos) << input->error();
}

class AudioFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/listen-audio-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_directory = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_directory); }

  // The file as listen opens a named input.
  static std::unique_ptr<AudioInput> Open(const std::string& path, std::string& error) {
    ListenInputRequest request;
    request.name = path;
    request.reached = path;
    request.highestToneHz = kDefaultHighestHz;
    ListenInput input;
    if (OpenListenInput(request, input, error) != ListenInputResult::kOpened) return nullptr;
    return std::move(input.audio);
  }

  // A mono 16-bit WAV file.
  std::string WriteWav(const std::string& name, const std::vector<float>& signal, unsigned rateHz) {
    std::string path = m_directory + "/" + name;
    const std::vector<std::uint8_t> data = Pcm16(signal);
    auto le32 = [](std::uint32_t v) {
      return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    };
    auto le16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    std::string file = "RIFF" + le32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + le32(16) + le16(1) +
                       le16(1) + le32(rateHz) + le32(rateHz * 2) + le16(2) + le16(16) + "data" +
                       le32(static_cast<std::uint32_t>(data.size()));
    file.append(data.begin(), data.end());
    std::FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out != nullptr) {
      std::fwrite(file.data(), 1, file.size(), out);
      std::fclose(out);
    }
    return path;
  }

  std::string m_directory;
};

TEST_F(AudioFile, AWavFileOffTheStepGridIsResampled) {
  const std::string path = WriteWav("tone.wav", Sine(330.0, 0.5, 11025, 11025), 11025);
  std::string error;
  auto input = Open(path, error);
  ASSERT_TRUE(input) << error;
  EXPECT_EQ(input->sourceRateHz(), 11025u);
  EXPECT_EQ(input->analysisRateHz(), 11000u);
  const std::vector<float> samples = ReadAll(*input);
  EXPECT_NEAR(static_cast<double>(samples.size()), 11000.0, 110.0);
  const std::vector<StepReading> readings = Analyse(samples, 11000);
  ASSERT_GT(readings.size(), 50u);
  EXPECT_LT(std::fabs(CentsBetween(readings[50].frequencyHz, 330.0)), 1.0) << readings[50].frequencyHz;
}

TEST_F(AudioFile, AWavFileAt44100HzIsHeardAtHalfTheRate) {
  const std::string path = WriteWav("tone.wav", Sine(1318.5, 0.5, 44100, 44100), 44100);
  std::string error;
  auto input = Open(path, error);
  ASSERT_TRUE(input) << error;
  EXPECT_EQ(input->sourceRateHz(), 44100u);
  EXPECT_EQ(input->analysisRateHz(), 22100u);
  EXPECT_EQ(input->totalCs(), 100);
  const std::vector<StepReading> readings = Analyse(ReadAll(*input), 22100);
  ASSERT_GT(readings.size(), 50u);
  EXPECT_LT(std::fabs(CentsBetween(readings[50].frequencyHz, 1318.5)), 2.5) << readings[50].frequencyHz;
  EXPECT_NEAR(readings[50].levelDb, -9.03, 0.5);
}

TEST_F(AudioFile, AWavFileOnTheGridIsReadAsItIs) {
  const std::vector<float> tone = Sine(220.0, 0.25, 16000, 16000 / 4 + 100);  // ends in a short step
  const std::string path = WriteWav("tone.wav", tone, 16000);
  std::string error;
  auto input = Open(path, error);
  ASSERT_TRUE(input) << error;
  EXPECT_EQ(input->analysisRateHz(), 16000u);
  const std::vector<float> samples = ReadAll(*input);
  ASSERT_EQ(samples.size(), tone.size());
  for (std::size_t i = 0; i < tone.size(); i += 97) EXPECT_NEAR(samples[i], tone[i], 1.0 / 32768) << i;
}

TEST_F(AudioFile, AWavFileCutShortIsLeftToTheDecoder) {
  const std::string path = WriteWav("cut.wav", Sine(440.0, 0.5, 8000, 8000), 8000);
  ASSERT_EQ(::truncate(path.c_str(), 44 + 8000), 0);  // half its samples
  std::string error;
  auto input = Open(path, error);
  ASSERT_TRUE(input) << error;
  EXPECT_NEAR(static_cast<double>(ReadAll(*input).size()), 4000.0, 80.0);
}

TEST_F(AudioFile, WhatIsNoAudioFileIsRefusedWithAReason) {
  std::string error;
  EXPECT_FALSE(Open(m_directory + "/missing.wav", error));
  EXPECT_EQ(error, "no such file or directory");
  const std::string text = m_directory + "/text.wav";
  std::FILE* out = std::fopen(text.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fputs("not a sound\n", out);
  std::fclose(out);
  error.clear();
  EXPECT_FALSE(Open(text, error));
  EXPECT_EQ(error.find("not an audio file that libsndfile"), 0u) << error;
  error.clear();
  EXPECT_FALSE(Open(m_directory, error));
  EXPECT_EQ(error, "is a directory");
}

}  // namespace
