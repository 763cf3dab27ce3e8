// The messages of libaubio and of the decoders, kept instead of printed: the
// caller words the failure itself.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUBIO_AUBIO_MESSAGES_H
#define ZELQMIDI_TOOLS_LISTEN_AUBIO_AUBIO_MESSAGES_H

#include <string>

// Routes libaubio's own messages into a string (the last error) instead of
// standard error, and forgets the last message and the decoder's error.
void CaptureAubioMessages();
std::string LastAubioMessage();
// Kept as the last message (libaubio's error, from any copy of it).
void KeepAubioMessage(const std::string& message);

// The decoder's first error since CaptureAubioMessages ("invalid residual",
// "its samples end after 956 of the 2119168 bytes its header claims"), empty
// when there was none: what made a damaged file end early.
std::string FirstDecoderError();
// Kept unless an earlier error is.
void KeepDecoderError(const std::string& error);

#endif
