// Audio files read through libaubio's source, which also resamples.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_AUBIO_FILE_SOURCE_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_AUBIO_FILE_SOURCE_H

#include <memory>
#include <string>

#include "tools/zelqmidi/listen/audio_input.h"

// An audio file that libaubio reads (WAV; FLAC, OGG and others where the
// machine's libaubio supports them), resampled to FileAnalysisRateFor its
// rate and `highestToneHz`. Null, with `error` set, when it cannot be read.
std::unique_ptr<AudioInput> OpenAudioFile(const std::string& path, double highestToneHz, std::string& error);

#endif
