// The library's messages, taken instead of shown while one of these lives:
// the command words each failure itself, naming the file and why, and keeps
// the library's text only where it knows no more.
#ifndef ZELQMIDI_TOOLS_COMMON_LIBRARY_MESSAGES_H
#define ZELQMIDI_TOOLS_COMMON_LIBRARY_MESSAGES_H

#include <string>

class LibraryMessages {
 public:
  LibraryMessages();
  ~LibraryMessages();  // the library's messages go to standard error again
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  // The last message since the start or Clear(); empty when none came.
  const std::string& Last() const;
  void Clear();
};

// A conversion's failure in the words of the command, from the library's
// message: the line number names the line of the log file that was at fault,
// and an empty log says so. `logPath` is the log as the library read it.
std::string DescribeLogFailure(const std::string& message, const std::string& logPath);

#endif
