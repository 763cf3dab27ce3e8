// Raw PCM read from a file descriptor (standard input of `zelqmidi listen`).
#ifndef ZELQMIDI_TOOLS_LISTEN_RAW_PCM_INPUT_H
#define ZELQMIDI_TOOLS_LISTEN_RAW_PCM_INPUT_H

#include <functional>
#include <memory>
#include <string>

#include "tools/zelqmidi/listen/audio_input.h"
#include "tools/zelqmidi/system/system_file.h"

constexpr int kDefaultRawRateHz = 44100;

// Raw signed 16-bit little-endian mono PCM from `file` (kept) at `rateHz`,
// after `firstBytes` already read from it. A read interrupted by a signal
// ends the input when `stopRequested` (may be empty) then says so.
std::unique_ptr<AudioInput> OpenRawPcm(SystemFile file, unsigned rateHz, std::function<bool()> stopRequested,
                                       const std::string& firstBytes = {});

#endif
