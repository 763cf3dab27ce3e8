/*
 * Keeps the library's latest warning in one text shared by the whole process: an object's
 * constructor empties it and installs the handler, and its destructor sends warnings to standard
 * error again.
 */
#include "tools/zelqmidi/common/library_messages.h"

#include "tools/zelqmidi/common/standard_error_messages.h"
#include "zelqmidi/zelqmidi.h"

namespace {

std::string g_lastMessage;

void TakeMessage(const char* /*title*/, const char* text) { g_lastMessage = text != nullptr ? text : ""; }

}  // namespace

LibraryMessages::LibraryMessages() {
  g_lastMessage.clear();
  SetWarningHandler(TakeMessage);
}

LibraryMessages::~LibraryMessages() { ShowLibraryMessagesOnStandardError(); }

const std::string& LibraryMessages::Last() const { return g_lastMessage; }

void LibraryMessages::Clear() { g_lastMessage.clear(); }
