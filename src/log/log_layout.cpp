/*
 * Recognises the two framing lines of a host log by the text at offset 15, whatever stands before
 * it.
 */
#include "log/log_layout.h"

#include <cstring>

namespace {
constexpr char kStartOfLog[] = "INFO> start of logfile";
constexpr char kEndOfLog[] = "INFO> end of logfile";

template <std::size_t N>
bool HasTextAtInfoOffset(const char* line, const char (&text)[N]) {
  // The search for the zero runs first, so the comparison never starts beyond a shorter line's
  // end. N - 1 leaves out the literal's own zero, so more text may follow.
  return std::memchr(line, '\0', kInfoOffset) == nullptr && std::strncmp(line + kInfoOffset, text, N - 1) == 0;
}
}  // namespace

bool IsStartOfLogLine(const char* line) { return HasTextAtInfoOffset(line, kStartOfLog); }

bool IsEndOfLogLine(const char* line) { return HasTextAtInfoOffset(line, kEndOfLog); }
