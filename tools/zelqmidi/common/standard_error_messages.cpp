/*
 * Registers a callback through which the library's messages reach standard error.
 */
#include "tools/zelqmidi/common/standard_error_messages.h"

#include <cstdio>

#include "zelqmidi/zelqmidi.h"

namespace {
void PrintLibraryMessage(const char* title, const char* text) {
  // Passing null to %s is undefined, hence the fallbacks.
  std::fprintf(stderr, "%s: %s\n", title != nullptr ? title : "Error", text != nullptr ? text : "");
  std::fflush(stderr);
}
}  // namespace

void ShowLibraryMessagesOnStandardError() { SetWarningHandler(PrintLibraryMessage); }
