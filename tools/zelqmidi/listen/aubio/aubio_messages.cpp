#include "tools/zelqmidi/listen/aubio/aubio_messages.h"

#include <aubio/aubio.h>

namespace {

std::string g_lastAubioMessage;

void KeepAubioMessage(sint_t level, const char_t* message, void* /*data*/) {
  if (level != AUBIO_LOG_ERR || message == nullptr) return;
  std::string text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  g_lastAubioMessage = text;
}

}  // namespace

void CaptureAubioMessages() {
  g_lastAubioMessage.clear();
  for (sint_t level = 0; level < AUBIO_LOG_LAST_LEVEL; ++level) {
    aubio_log_set_level_function(level, KeepAubioMessage, nullptr);
  }
}

std::string LastAubioMessage() { return g_lastAubioMessage; }
