// One take of `zelqmidi listen`, once its command line is checked: the
// input heard (a file twice: the first pass finds the beat), the lines
// handed to the library and the log, and the take finished.
#ifndef ZELQMIDI_TOOLS_COMMANDS_LISTEN_TAKE_H
#define ZELQMIDI_TOOLS_COMMANDS_LISTEN_TAKE_H

#include "tools/zelqmidi/commands/listen_options.h"

// Nothing of a failed take is left behind: the log and the MIDI file are
// written into the private directory, and reach their names only whole.
// The exit status; every failure has been told.
int RecordTake(ListenOptions options, TakeOutputs& outputs);

#endif
