/*
 * Keeps two process-wide strings: a new libaubio error replaces the last one, while the first
 * decoder error stays until CaptureAubioMessages clears both.
 */
#include "tools/zelqmidi/listen/aubio/aubio_messages.h"

#include <aubio/aubio.h>

namespace {

std::string g_lastAubioMessage;
std::string g_firstDecoderError;

// ReasonOfAubioMessage expects ')' as the last character; a trailing newline would hide it.
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void KeepLinkedAubioMessage(sint_t level, const char_t* message, void* /*data*/) {
  if (level == AUBIO_LOG_ERR && message != nullptr) KeepAubioMessage(message);
}

}  // namespace

void CaptureAubioMessages() {
  g_lastAubioMessage.clear();
  g_firstDecoderError.clear();
  // Levels below an error get the handler too, which drops them unprinted.
  for (sint_t level = 0; level < AUBIO_LOG_LAST_LEVEL; ++level) {
    aubio_log_set_level_function(level, KeepLinkedAubioMessage, nullptr);
  }
}

std::string LastAubioMessage() { return g_lastAubioMessage; }

void KeepAubioMessage(const std::string& message) { g_lastAubioMessage = WithoutLineEnd(message); }

std::string FirstDecoderError() { return g_firstDecoderError; }

void KeepDecoderError(const std::string& error) {
  // Text of line ends alone leaves this empty, so the next error still counts as first.
  if (g_firstDecoderError.empty()) g_firstDecoderError = WithoutLineEnd(error);
}
