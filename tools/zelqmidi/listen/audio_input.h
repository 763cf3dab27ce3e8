// Audio as `zelqmidi listen` hears it: steps of 10 ms at an analysis rate,
// whatever reads them (a file through libaubio, raw PCM on a descriptor).
#ifndef ZELQMIDI_TOOLS_LISTEN_AUDIO_INPUT_H
#define ZELQMIDI_TOOLS_LISTEN_AUDIO_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kStepsPerSecond = 100;           // one step, one host line, per centisecond
constexpr int kReferenceWindowSamples = 2048;  // at kReferenceRateHz: 46 ms
constexpr unsigned kReferenceRateHz = 44100;
constexpr unsigned kLowestRateHz = 1000;
constexpr unsigned kHighestRateHz = 384000;
// More channels than any recording has: a header that claims more is broken.
constexpr unsigned kMostChannels = 64;

// Why a sound of this rate and these channels cannot be heard ("sample rate
// 500 Hz is outside 1000 to 384000 Hz"), empty when it can.
std::string SoundFactsProblem(unsigned rateHz, unsigned channels);

// The analysis rate for a source rate: the rate itself when a step is a whole
// number of samples, else the nearest rate that makes it one.
unsigned AnalysisRateFor(unsigned sourceRateHz);

// A file is analysed at no more than this rate, which hears every tone of a
// melody (up to --max-freq's default of 5000 Hz, at four samples a period or
// more) at half the work of 44.1 kHz.
constexpr unsigned kHighestFileAnalysisRateHz = 24000;
constexpr double kSamplesPerHighestPeriod = 4.0;

// The rate that a decoder which resamples brings a file to: the source rate
// divided by the smallest whole number that brings it to at most
// kHighestFileAnalysisRateHz, but never below kSamplesPerHighestPeriod
// samples a period of `highestToneHz`; then made a whole number of samples a
// step.
unsigned FileAnalysisRateFor(unsigned sourceRateHz, double highestToneHz);

// The detector's window for a rate: the power of two nearest to 46 ms of
// audio (2048 samples at 44.1 and 48 kHz, 512 at 11 kHz), so that a window
// spans the same time and a note's onset is heard equally soon.
unsigned WindowSamplesFor(unsigned rateHz);

// Audio as steps: every Read gives the next step's samples, mono, at the
// analysis rate.
class AudioInput {
 public:
  virtual ~AudioInput() = default;
  unsigned sourceRateHz() const { return m_sourceRateHz; }
  unsigned analysisRateHz() const { return m_analysisRateHz; }
  std::size_t stepSamples() const { return m_analysisRateHz / kStepsPerSecond; }
  // Fills `step` (stepSamples() long) with the next step; a short last step
  // is padded with zeros. Returns the number of samples read, 0 at the end
  // of the input or after a failure (then error() says what failed).
  virtual std::size_t Read(float* step) = 0;
  const std::string& error() const { return m_error; }
  // The length of the audio in centiseconds, 0 when it is not known (a stream).
  std::int64_t totalCs() const { return m_totalCs; }
  // True for what is heard to its end after a stop, since all of it came
  // before the stop: a copy of a stream that a stop cut short, or the samples
  // still held once a source has ended.
  bool heardWholeAfterStop() const { return m_heardWholeAfterStop; }
  void HearWholeAfterStop() { m_heardWholeAfterStop = true; }

 protected:
  unsigned m_sourceRateHz = 0;
  unsigned m_analysisRateHz = 0;
  std::int64_t m_totalCs = 0;
  std::string m_error;
  bool m_heardWholeAfterStop = false;
};

#endif
