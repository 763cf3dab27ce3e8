// Programs of the command's own that it runs in its place (zelqmidi-listen),
// found from where the command's file lies, so that an installed command and
// one in the build tree each run their own.
#ifndef ZELQMIDI_TOOLS_SYSTEM_HELPER_PROGRAM_H
#define ZELQMIDI_TOOLS_SYSTEM_HELPER_PROGRAM_H

#include <string>

// Replaces this process with the program at `path` (relative to the folder
// of the running command, or absolute), given `argv` from its second word on.
// Returns only when that fails: why, naming the program.
std::string RunHelperProgram(const char* path, char** argv);

#endif
