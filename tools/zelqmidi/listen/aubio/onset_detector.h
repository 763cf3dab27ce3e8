// Onsets as libaubio's onset detection hears them, one answer per step of
// audio: where a note (or a new stroke of one) begins.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_ONSET_DETECTOR_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_ONSET_DETECTOR_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// Chosen by measurement on the benchmark's melodies: "specflux" finds the
// most onsets of bowed, blown and sung notes within 30 ms (86 %, against
// 40 to 55 % for hfc, energy, complex and kl); its extra onsets inside notes
// are sorted out by the note tracker.
constexpr const char* kDefaultOnsetMethod = "specflux";
constexpr unsigned kOnsetWindowSamples = 1024;  // at 44.1 kHz; scaled with the rate
constexpr double kOnsetMinimumGapMs = 40.0;

// The detector's window at a rate, for steps of `stepSamples`.
unsigned OnsetWindowSamplesFor(unsigned rateHz, std::size_t stepSamples);

class OnsetDetector {
 public:
  // Null, with `error` set, when the method or the sizes are refused.
  static std::unique_ptr<OnsetDetector> Create(const std::string& method, std::size_t stepSamples, unsigned rateHz,
                                               std::string& error);
  ~OnsetDetector();
  OnsetDetector(const OnsetDetector&) = delete;
  OnsetDetector& operator=(const OnsetDetector&) = delete;

  // The onset found in this step, in centiseconds from the start of the
  // audio, or none.
  std::optional<double> Analyse(const float* step);

 private:
  struct Impl;
  explicit OnsetDetector(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

#endif
