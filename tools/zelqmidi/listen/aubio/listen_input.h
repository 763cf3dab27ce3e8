// How `zelqmidi listen` reaches its input: opened once, here. A regular file
// is decoded where it is, through the descriptor opened (a decoder that opens
// files by name reads it as /proc/self/fd/N, so a second opening can never
// meet another file). A stream (standard input "-", a FIFO, a pipe,
// /dev/stdin, <(...)) is looked at first: a WAV or RF64 stream of PCM or float
// samples is heard as it comes; another file in it (FLAC, Ogg, MP3, a
// compressed WAV) is copied into the private directory and decoded from
// there, and a stop during the copy hears what was copied. "-" is raw PCM,
// read live, only when asked for (--raw, --rate); otherwise a stream that is
// none of these is refused. A stop signal ends any wait.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_LISTEN_INPUT_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_LISTEN_INPUT_H

#include <functional>
#include <memory>
#include <string>

#include "tools/zelqmidi/listen/audio_input.h"

struct ListenInputRequest {
  std::string name;                     // as the user gave it; "-" is standard input
  std::string reached;                  // the same, as reached from the working directory now
  bool raw = false;                     // standard input is raw PCM, whatever its first bytes
  unsigned rawRateHz = 0;               // the rate of raw PCM on standard input
  double highestToneHz = 0;             // for the analysis rate of a file
  std::string copyPath;                 // where a stream's file is copied, in the private directory
  std::function<bool()> stopRequested;  // asked when a wait is cut short by a signal
};

struct ListenInput {
  std::unique_ptr<AudioInput> audio;
  std::string description;  // what the log's header calls it: a name, or "standard input, raw 16-bit PCM"
};

enum class ListenInputResult { kOpened, kFailed, kStopped };

// kFailed with `error` saying why ("no such file or directory", "it claims
// 200 channels; ...").
ListenInputResult OpenListenInput(const ListenInputRequest& request, ListenInput& input, std::string& error);

#endif
