// The library's messages on standard error, "Error: <text>" and a line end,
// for every command. Linux's library shows them so by itself; Windows' would
// show a message box, which a console command must not wait on.
#ifndef ZELQMIDI_TOOLS_COMMON_STANDARD_ERROR_MESSAGES_H
#define ZELQMIDI_TOOLS_COMMON_STANDARD_ERROR_MESSAGES_H

// Installs the handler; also what a part that took the messages for a while
// puts back.
void ShowLibraryMessagesOnStandardError();

#endif
