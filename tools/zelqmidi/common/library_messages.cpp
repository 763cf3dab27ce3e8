#include "tools/zelqmidi/common/library_messages.h"

#include <charconv>

#include "log/log_reader.h"
#include "tools/zelqmidi/common/report.h"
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

std::string DescribeLogFailure(const std::string& message, const std::string& logPath) {
  std::string text = LowerFirst(message);
  // The library counts a log's lines from its header and names the line it
  // judged: the one before the line just read, which is that line's own
  // number. A time stamp is refused on the line just read, one further on.
  const std::string atLine = " at line ";
  const std::size_t at = text.find(atLine);
  if (at != std::string::npos && text.find("(invalid time?)") != std::string::npos) {
    const char* first = text.data() + at + atLine.size();
    const char* last = text.data() + text.size();
    long line = 0;
    const auto [end, error] = std::from_chars(first, last, line);
    if (error == std::errc() && end != first) {
      text.replace(at + atLine.size(), static_cast<std::size_t>(end - first), std::to_string(line + 1));
    }
  }
  if (text == "missing start of log info into input file") {
    LogReader log;
    char line[kLineChars + 1];
    if (log.Open(logPath.c_str()) && log.ReadLine(line) == ReadResult::kEnd) text += " (the file is empty)";
  }
  return text;
}
