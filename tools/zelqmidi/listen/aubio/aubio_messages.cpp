/*
 * Callbacks registered with libaubio and, where built in, libavutil store error text in two
 * process-wide strings, which the getters return by copy until the next capture empties them.
 */
#include "tools/zelqmidi/listen/aubio/aubio_messages.h"

#include <aubio/aubio.h>

#include <cstdarg>
#include <cstdio>

#if defined(ZELQMIDI_HAVE_AVUTIL)
extern "C" {
#include <libavutil/log.h>
}
#endif

namespace {

std::string g_lastAubioMessage;
std::string g_firstDecoderError;

// Strips every trailing line end, so "failed\r\n" becomes "failed"; text of line ends alone
// becomes empty.
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void KeepAubioMessage(sint_t level, const char_t* message, void* /*data*/) {
  if (level != AUBIO_LOG_ERR || message == nullptr) return;
  g_lastAubioMessage = WithoutLineEnd(message);
}

#if defined(ZELQMIDI_HAVE_AVUTIL)
// libavcodec's messages ("[flac @ 0x55...] invalid residual") are its own
// words for its own readers; the user hears of a damaged file from us.
void KeepDecoderMessage(void* /*context*/, int level, const char* format, va_list arguments) {
  // libavutil's levels grow with verbosity, so this drops warnings and lets fatal errors through.
  if (level > AV_LOG_ERROR || !g_firstDecoderError.empty() || format == nullptr) return;
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  g_firstDecoderError = WithoutLineEnd(text);
}
#endif

}  // namespace

void CaptureAubioMessages() {
  g_lastAubioMessage.clear();
  g_firstDecoderError.clear();
  // Levels below error need the handler too, or libaubio would go on printing them itself.
  for (sint_t level = 0; level < AUBIO_LOG_LAST_LEVEL; ++level) {
    aubio_log_set_level_function(level, KeepAubioMessage, nullptr);
  }
#if defined(ZELQMIDI_HAVE_AVUTIL)
  av_log_set_callback(KeepDecoderMessage);
#endif
}

std::string LastAubioMessage() { return g_lastAubioMessage; }

std::string FirstDecoderError() { return g_firstDecoderError; }
