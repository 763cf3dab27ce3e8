// Onsets as libaubio's onset detection hears them, one answer per step of
// audio: where a note (or a new stroke of one) begins.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_ONSET_DETECTOR_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_ONSET_DETECTOR_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Chosen by measurement on the benchmark's melodies: "specflux" finds the
// most onsets of bowed, blown and sung notes within 30 ms (86 %, against
// 40 to 55 % for hfc, energy, complex and kl); its extra onsets inside notes
// are sorted out by the note tracker.
constexpr const char* kDefaultOnsetMethod = "specflux";
constexpr unsigned kOnsetWindowSamples = 1024;  // at 44.1 kHz; scaled with the rate
constexpr double kOnsetMinimumGapMs = 40.0;

// Where the attack of an onset began, from the detector's function (spectral
// flux) step by step. The detector places an onset near the function's peak,
// which a sharp attack (a piano's, a trumpet's) reaches within a step of its
// start but a slow one (a flute swelling, a bow biting) only steps later, so
// slow notes came out a grid step late. A slow attack began in the step
// before the function, walked back from that peak, last rose from near the
// floor it came from; a sharp one keeps the detector's placement.
class AttackStart {
 public:
  // Takes the function's value of the next step.
  void Take(double value);
  // The step (fractional) where the attack of an onset placed at
  // `placedStep` began: never later than it, nor before the step after the
  // onset before (a function still raised by that note is no rise).
  double Of(double placedStep);

 private:
  std::deque<double> m_values;  // of the latest steps
  std::int64_t m_taken = 0;
  std::int64_t m_lastPlaced = -1;  // the step of the onset before
};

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
  // Where the attack of the onset found last began (centiseconds): at or
  // before the onset.
  double attackCs() const;
  // How far the spectrum's shape moved at the step analysed last (dB, see
  // SpectralChange); 0 with a method other than spectral flux, which does
  // not hand over its spectrum.
  double spectralChangeDb() const;

 private:
  struct Impl;
  explicit OnsetDetector(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

#endif
