// libaubio's own messages, kept instead of printed: the caller words the
// failure itself.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_AUBIO_MESSAGES_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_AUBIO_MESSAGES_H

#include <string>

// Routes libaubio's own messages into a string (the last error) instead of
// standard error, and forgets the last one. The decoder behind libaubio
// (libavcodec) is quieted too: its first error is kept for a line of ours,
// its warnings are dropped.
void CaptureAubioMessages();
std::string LastAubioMessage();

// The decoder's first error since CaptureAubioMessages ("invalid residual"),
// empty when there was none.
std::string FirstDecoderError();

#endif
