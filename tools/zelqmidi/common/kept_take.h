// A take whose MIDI file could not be written is kept as a host log of its
// own that zelqmidi convert turns into that file, never over a file that
// stands: beside the output file if possible (never in the folder of a
// device or a FIFO, such as /dev), else in the current folder, else in
// $TMPDIR. Where it went, or that it could not go anywhere, is told.
#ifndef ZELQMIDI_TOOLS_COMMON_KEPT_TAKE_H
#define ZELQMIDI_TOOLS_COMMON_KEPT_TAKE_H

#include <string>

#include "tools/zelqmidi/common/log_file.h"
#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/work_directory.h"

// `take` holds the whole log, its end-of-log line included; `flags` says
// which flags give the same file ("the same flags").
void KeepTakeAsLog(const OutputPlace& output, const WorkDirectory& directory, LogFile& take,
                   const std::string& flags = "the same flags");

#endif
