#ifndef ZELQMIDI_LOG_LOG_CONVERSION_H
#define ZELQMIDI_LOG_LOG_CONVERSION_H

#include <cstddef>

// The output name of a log: cut at its first ".log" (case counts), then
// ".mid"; ".mid" is appended when there is no ".log". Returns the length
// needed without the zero; writes only when it fits into outSize.
std::size_t BuildMidiFileName(const char* logFileName, char* out, std::size_t outSize);

#endif
