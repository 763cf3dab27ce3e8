// The exit statuses of every zelqmidi command. A command that a stop signal
// ended early exits with 128 + the signal instead (StopExitStatus).
#ifndef ZELQMIDI_TOOLS_COMMON_EXIT_STATUS_H
#define ZELQMIDI_TOOLS_COMMON_EXIT_STATUS_H

enum ExitStatus : int {
  kExitSuccess = 0,  // everything asked for was written
  kExitFailure = 1,  // something was not written; the reason has been told
  kExitRefused = 2,  // the command line was refused before any work
};

#endif
