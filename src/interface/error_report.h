#ifndef ZELQMIDI_INTERFACE_ERROR_REPORT_H
#define ZELQMIDI_INTERFACE_ERROR_REPORT_H

#include <cstddef>

// Writes the message of a status code into out (always zero-terminated);
// "%d" in the message stands for the given line number.
void BuildErrorMessage(int code, int line, char* out, std::size_t outSize);

// Tears the running recording down (log closed, track files closed and
// removed) and then shows the message of the code with the current line.
void ReportError(int code);

// Shows the message of the code without touching the recording.
void ShowStatusMessage(int code);

#endif
