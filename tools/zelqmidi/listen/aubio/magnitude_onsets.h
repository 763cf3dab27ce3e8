// The onset function of libaubio's spectral flux detector, copied from
// aubio_onset_do (src/onset/onset.c) of libaubio 0.4.9, the version Debian
// ships and the project links, with the detector's own settings: the
// whitening it sets up for spectral flux (relax time 100, floor 1), its
// compression, peak picking, silence gate, minimum gap and delay.
// It exists because libaubio's function also works out every bin's phase (an
// arc tangent each, a tenth of the whole analysis) that spectral flux never
// reads, and because the spectral change needs the spectrum before its
// whitening. Its onsets are libaubio's own (a test compares them); with
// another libaubio version compare again and follow its aubio_onset_do.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_MAGNITUDE_ONSETS_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_MAGNITUDE_ONSETS_H

// The peak picker and the whitening are among libaubio's unstable parts.
#ifndef AUBIO_UNSTABLE
#define AUBIO_UNSTABLE 1
#endif
#include <aubio/aubio.h>

#include <memory>

#include "tools/zelqmidi/listen/aubio/band_share_change.h"

struct MagnitudeOnsets {
  fvec_t* frame = nullptr;     // the last window of samples
  fvec_t* weighted = nullptr;  // the frame under the window, halves swapped
  fvec_t* weights = nullptr;
  fvec_t* complexSpectrum = nullptr;
  cvec_t* spectrum = nullptr;
  std::unique_ptr<SpectralChange> change;  // of the spectrum before whitening
  double changeDb = 0.0;
  aubio_fft_t* fft = nullptr;
  aubio_spectral_whitening_t* whitening = nullptr;
  aubio_specdesc_t* description = nullptr;
  fvec_t* flux = nullptr;
  fvec_t* peak = nullptr;
  aubio_peakpicker_t* picker = nullptr;
  bool whiten = false;
  smpl_t compression = 0;
  smpl_t silenceDb = 0;
  uint_t minimumGap = 0;
  uint_t delay = 0;
  uint_t hop = 0;
  uint_t totalFrames = 0;
  uint_t lastOnset = 0;

  ~MagnitudeOnsets();
  // Takes libaubio's detector's settings; false when a part cannot be made.
  bool Open(aubio_onset_t* detector, uint_t window, uint_t hopSamples, uint_t rateHz);
  // Whether this step (`input`, one hop) holds an onset; `found` is where.
  bool Do(fvec_t* input, uint_t& found);
};

#endif
