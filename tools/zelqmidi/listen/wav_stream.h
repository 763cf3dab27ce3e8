// A WAV or RF64 stream of PCM or float samples, read as it comes (from a
// live recorder on standard input, a FIFO): its header first, then its
// samples, without seeking.
#ifndef ZELQMIDI_TOOLS_LISTEN_WAV_STREAM_H
#define ZELQMIDI_TOOLS_LISTEN_WAV_STREAM_H

#include <functional>
#include <memory>
#include <string>

#include "tools/zelqmidi/listen/audio_header.h"
#include "tools/zelqmidi/listen/sound_frames.h"
#include "tools/zelqmidi/system/system_file.h"

// The samples of `header` from `file` (kept), after `firstBytes` already read from it
// (the header and maybe the first samples: from header.dataAt on). A read
// interrupted by a signal ends the sound when `stopRequested` (may be empty)
// then says so. Samples past the length its header claims (chunks after them)
// are not read as sound.
std::unique_ptr<SoundFrames> OpenWavStream(SystemFile file, const WavSamples& header, const std::string& firstBytes,
                                           std::function<bool()> stopRequested);

#endif
