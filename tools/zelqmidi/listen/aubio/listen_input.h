// How `zelqmidi listen` reaches its input: opened once, here. A regular file
// is decoded where it is, through the descriptor opened (libaubio reads it
// as /proc/self/fd/N, so a second opening can never meet another file). A
// stream (standard input "-", a FIFO, a pipe, /dev/stdin, <(...)) is looked
// at first: a WAV, FLAC or Ogg file in it is copied into the private
// directory and decoded from there; "-" without one is raw PCM, read live;
// a named stream without one is refused. A stop signal ends any wait.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_LISTEN_INPUT_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_LISTEN_INPUT_H

#include <functional>
#include <memory>
#include <string>

#include "tools/zelqmidi/listen/audio_input.h"

struct ListenInputRequest {
  std::string name;          // as the user gave it; "-" is standard input
  std::string reached;       // the same, as reached from the working directory now
  unsigned rawRateHz = 0;    // the rate of raw PCM on standard input
  double highestToneHz = 0;  // for the analysis rate of a file
  std::string copyPath;      // where a stream's file is copied, in the private directory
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
