// Sound files and streams as listen hears them: decoded by libsndfile (WAV,
// RF64, FLAC, Ogg, MP3, AIFF and others), else by libaubio's own decoder,
// which is loaded only then; mixed down to mono and resampled.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_SOUND_FILE_SOURCE_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_SOUND_FILE_SOURCE_H

#include <memory>
#include <string>

#include "tools/zelqmidi/listen/audio_input.h"
#include "tools/zelqmidi/listen/sound_frames.h"
#include "tools/zelqmidi/system/system_file.h"

// A sound file open as `file` (read from its start, and kept), mixed down to
// mono and resampled to FileAnalysisRateFor its rate and `highestToneHz`. `knownDamage`, when not empty, says why the
// file ends early (it is told at its end). Null, with `error` set, when it cannot be read or claims no or more than
// kMostChannels channels.
std::unique_ptr<AudioInput> OpenAudioFile(SystemFile file, double highestToneHz, const std::string& knownDamage,
                                          std::string& error);

// The same for a sound read as it comes (a stream's frames).
std::unique_ptr<AudioInput> HearSoundFrames(std::unique_ptr<SoundFrames> sound, double highestToneHz,
                                            std::string& error);

#endif
