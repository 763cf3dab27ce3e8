// The message of every status code, and the one way a message reaches the
// user: the warning of the platform layer, titled "Error".
#ifndef ZELQMIDI_BASE_STATUS_MESSAGES_H
#define ZELQMIDI_BASE_STATUS_MESSAGES_H

#include <cstddef>

// Writes the message of a status code into out (always zero-terminated);
// "%d" in the message stands for the given line number.
void BuildErrorMessage(int code, int line, char* out, std::size_t outSize);

// Shows the message of the code, with `line` in place of "%d".
void ShowStatusMessage(int code, int line);

#endif
