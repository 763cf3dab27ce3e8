// An output of the command replaced only once it is whole: the library's own
// (its platform layer's OutputFile), so that the command's outputs and the
// library's finishing step follow one rule for a full disk, a symbolic link
// and a name that is no regular file.
#ifndef ZELQMIDI_TOOLS_SYSTEM_OUTPUT_FILE_H
#define ZELQMIDI_TOOLS_SYSTEM_OUTPUT_FILE_H

#include "base/platform.h"

#endif
