// libaubio's own decoder (libavcodec behind it) for the sound files that
// libsndfile does not read (AAC, M4A, WMA, ...). It is loaded when such a file
// comes, never at start: it maps well over a hundred shared libraries.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_FULL_DECODER_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_FULL_DECODER_H

#include <memory>
#include <string>

#include "tools/zelqmidi/listen/audio_input.h"

// The file at `path`, decoded and resampled by libaubio to FileAnalysisRateFor
// its rate and `highestToneHz`. Null, with `error` set, when libaubio cannot
// be loaded or does not read the file.
std::unique_ptr<AudioInput> OpenWithFullDecoder(const std::string& path, double highestToneHz, std::string& error);

#endif
