// The sound side of `zelqmidi listen`: audio read in steps of 10 ms and a
// pitch detector that reads each step, both on libaubio.
#ifndef ZELQMIDI_TOOLS_AUBIO_PITCH_TRACKER_H
#define ZELQMIDI_TOOLS_AUBIO_PITCH_TRACKER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zelqmidi/aubio/step_gate.h"

constexpr int kStepsPerSecond = 100;  // one step, one host line, per centisecond
constexpr int kReferenceWindowSamples = 2048;  // at kReferenceRateHz: 46 ms
constexpr unsigned kReferenceRateHz = 44100;
constexpr int kDefaultRawRateHz = 44100;
constexpr unsigned kLowestRateHz = 1000;
constexpr unsigned kHighestRateHz = 384000;

// The analysis rate for a source rate: the rate itself when a step is a whole
// number of samples, else the nearest rate that makes it one.
unsigned AnalysisRateFor(unsigned sourceRateHz);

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

 protected:
  unsigned m_sourceRateHz = 0;
  unsigned m_analysisRateHz = 0;
  std::string m_error;
};

// An audio file that libaubio reads (WAV; FLAC, OGG and others where the
// machine's libaubio supports them), resampled when needed. Null, with
// `error` set, when it cannot be read.
std::unique_ptr<AudioInput> OpenAudioFile(const std::string& path, std::string& error);

// Raw signed 16-bit little-endian mono PCM from a file descriptor at
// `rateHz`. A read interrupted by a signal ends the input when `stopRequested`
// (may be empty) then says so.
std::unique_ptr<AudioInput> OpenRawPcm(int fd, unsigned rateHz, std::function<bool()> stopRequested);

// Methods whose confidence value gates a step; the others report none.
bool MethodReportsConfidence(const std::string& method);

// The pitch detector, one reading per step.
class PitchTracker {
 public:
  // Null, with `error` set, when the method or the sizes are refused.
  static std::unique_ptr<PitchTracker> Create(const std::string& method, unsigned windowSamples,
                                              std::size_t stepSamples, unsigned rateHz,
                                              double silenceDb, std::string& error);
  ~PitchTracker();
  PitchTracker(const PitchTracker&) = delete;
  PitchTracker& operator=(const PitchTracker&) = delete;

  StepReading Analyse(const float* step);

 private:
  struct Impl;
  explicit PitchTracker(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// Routes libaubio's own messages into a string (the last error) instead of
// standard error.
void CaptureAubioMessages();
std::string LastAubioMessage();

#endif
