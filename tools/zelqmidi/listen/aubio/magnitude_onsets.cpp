/*
 * Decides for each hop of samples whether it holds an onset, and where. Open builds the libaubio
 * parts and copies the detector's settings, and must succeed before Do runs. Do slides the window,
 * takes its spectrum, reduces that to one flux value and hands it to the peak picker; totalFrames
 * and lastOnset carry time from call to call.
 */
#include "tools/zelqmidi/listen/aubio/magnitude_onsets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

static_assert(sizeof(smpl_t) == sizeof(float), "the spectral change reads libaubio's magnitudes as floats");

namespace {
// The whitening libaubio 0.4.9's detector sets up for spectral flux: each
// bin's peak decays over this many frames, and never below this floor.
constexpr smpl_t kWhiteningRelaxFrames = 100;
constexpr smpl_t kWhiteningFloor = 1.;
}  // namespace

// After a failed Open some parts may be null, so each is checked before its deleter runs.
MagnitudeOnsets::~MagnitudeOnsets() {
  if (frame != nullptr) del_fvec(frame);
  if (weighted != nullptr) del_fvec(weighted);
  if (weights != nullptr) del_fvec(weights);
  if (complexSpectrum != nullptr) del_fvec(complexSpectrum);
  if (spectrum != nullptr) del_cvec(spectrum);
  if (fft != nullptr) del_aubio_fft(fft);
  if (whitening != nullptr) del_aubio_spectral_whitening(whitening);
  if (description != nullptr) del_aubio_specdesc(description);
  if (flux != nullptr) del_fvec(flux);
  if (peak != nullptr) del_fvec(peak);
  if (picker != nullptr) del_aubio_peakpicker(picker);
}

// Reads the settings once: set them on the detector first, as later changes there don't reach this
// object.
bool MagnitudeOnsets::Open(aubio_onset_t* detector, uint_t window, uint_t hopSamples, uint_t rateHz) {
  hop = hopSamples;
  frame = new_fvec(window);
  weighted = new_fvec(window);
  weights = new_aubio_window(const_cast<char*>("hanningz"), window);
  complexSpectrum = new_fvec(window);
  spectrum = new_cvec(window);
  fft = new_aubio_fft(window);
  whitening = new_aubio_spectral_whitening(window, hopSamples, rateHz);
  description = new_aubio_specdesc(const_cast<char*>("specflux"), window);
  flux = new_fvec(1);
  peak = new_fvec(1);
  picker = new_aubio_peakpicker();
  change = std::make_unique<SpectralChange>(window, rateHz);
  if (frame == nullptr || weighted == nullptr || weights == nullptr || complexSpectrum == nullptr ||
      spectrum == nullptr || fft == nullptr || whitening == nullptr || description == nullptr || flux == nullptr ||
      peak == nullptr || picker == nullptr) {
    return false;
  }
  // As libaubio's detector sets its own whitening for spectral flux.
  aubio_spectral_whitening_set_relax_time(whitening, kWhiteningRelaxFrames);
  aubio_spectral_whitening_set_floor(whitening, kWhiteningFloor);
  aubio_peakpicker_set_threshold(picker, aubio_onset_get_threshold(detector));
  whiten = aubio_onset_get_awhitening(detector) != 0;
  compression = aubio_onset_get_compression(detector);
  silenceDb = aubio_onset_get_silence(detector);
  minimumGap = aubio_onset_get_minioi(detector);
  delay = aubio_onset_get_delay(detector);
  return true;
}

bool MagnitudeOnsets::Do(fvec_t* input, uint_t& found) {
  const uint_t window = frame->length;
  // With a window of 1024 and a hop of 441, the newest 583 samples move to the front; the ranges
  // overlap, hence memmove. The hop must not exceed the window.
  std::memmove(frame->data, frame->data + hop, (window - hop) * sizeof(smpl_t));
  std::memcpy(frame->data + (window - hop), input->data, hop * sizeof(smpl_t));
  fvec_weighted_copy(frame, weights, weighted);
  fvec_ishift(weighted);
  aubio_fft_do_complex(fft, weighted, complexSpectrum);
  aubio_fft_get_norm(complexSpectrum, spectrum);
  // Has to precede whitening and compression, which rewrite the norms in place.
  changeDb = change->Take(spectrum->norm);
  if (whiten) aubio_spectral_whitening_do(whitening, spectrum);
  if (compression > 0) cvec_logmag(spectrum, compression);
  aubio_specdesc_do(description, spectrum, flux);
  aubio_peakpicker_do(picker, flux, peak);
  const smpl_t position = peak->data[0];
  bool onset = false;
  if (position > 0) {
    if (aubio_silence_detection(input, silenceDb) != 1) {
      // The peak's position counts in hops: 1.3 at a hop of 441, with totalFrames 4410, gives 4410
      // + 573 = 4983.
      const uint_t newOnset = totalFrames + static_cast<uint_t>(std::floor(position * hop + 0.5));
      if (lastOnset + minimumGap < newOnset && !(lastOnset > 0 && delay > newOnset)) {
        // Never below delay, so the unsigned subtraction at the end cannot wrap for an onset.
        lastOnset = std::max(delay, newOnset);
        onset = true;
      }
    }
  } else if (totalFrames <= delay && aubio_silence_detection(input, silenceDb) == 0) {
    // The start of the audio, not silent.
    if (totalFrames == 0 || lastOnset + minimumGap < totalFrames) {
      lastOnset = totalFrames + delay;
      // Whole division: reported only if delay spans at least one hop, though lastOnset has moved
      // either way.
      onset = delay / hop > 0;
    }
  }
  totalFrames += hop;
  // Meaningful only when onset is true.
  found = lastOnset - delay;
  return onset;
}
