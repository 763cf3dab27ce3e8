// Audio files read through libaubio's source, which also resamples.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_AUBIO_FILE_SOURCE_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_AUBIO_FILE_SOURCE_H

#include <memory>
#include <string>

#include "tools/zelqmidi/listen/audio_input.h"

// More channels than any recording has: a header that claims more is broken.
constexpr unsigned kMostChannels = 64;

// An audio file that libaubio reads (WAV; FLAC, OGG and others where the
// machine's libaubio supports them), mixed down to mono and resampled to
// FileAnalysisRateFor its rate and `highestToneHz`. Null, with `error` set,
// when it cannot be read or claims no or more than kMostChannels channels.
std::unique_ptr<AudioInput> OpenAudioFile(const std::string& path, double highestToneHz, std::string& error);

#endif
