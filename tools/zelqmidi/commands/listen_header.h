// The header of a take's log: what was heard, when, and how.
#ifndef ZELQMIDI_TOOLS_COMMANDS_LISTEN_HEADER_H
#define ZELQMIDI_TOOLS_COMMANDS_LISTEN_HEADER_H

#include <string>
#include <vector>

#include "tools/zelqmidi/commands/listen_options.h"
#include "tools/zelqmidi/listen/audio_input.h"

// "beat: tempo 97 found (confidence 0.91), time 0 at -0.215 s, follows the player"
std::string BeatLine(const ListenOptions& options, const TakeBeat& beat);

// The log's header lines, each fitted to the room a header line has.
std::vector<std::string> HeaderLines(const ListenOptions& options, const AudioInput& audio,
                                     const std::string& inputDescription, unsigned windowSamples, bool gateByConfidence,
                                     const TakeBeat& beat, int lookAheadSteps);

#endif
