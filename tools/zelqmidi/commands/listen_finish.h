// The end of a take: the last lines, the log put in place, the MIDI file
// written, the time map, the trace and the picture; then the summary line.
#ifndef ZELQMIDI_TOOLS_COMMANDS_LISTEN_FINISH_H
#define ZELQMIDI_TOOLS_COMMANDS_LISTEN_FINISH_H

#include <memory>
#include <string>

#include "tools/zelqmidi/commands/listen_options.h"
#include "tools/zelqmidi/commands/listen_recording.h"
#include "tools/zelqmidi/commands/listen_steps.h"
#include "tools/zelqmidi/common/log_file.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "tools/zelqmidi/listen/line_maker.h"

// What a forced stop (a second signal) says first.
inline const std::string kForcedStop = "zelqmidi listen: stopped at once by a second signal; ";

// Ends the take; the exit status.
int FinishTake(const ListenOptions& options, const HeardAudio& heard, LineMaker& maker, Take& take,
               std::unique_ptr<LogFile> log, TakeOutputs& outputs, WorkDirectory& directory, const TakeBeat& beat);

#endif
