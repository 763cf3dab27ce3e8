// A log file the command writes line by line (listen's --log). Unless it is
// kept whole, it removes itself: a failed take leaves no partial log behind.
#ifndef ZELQMIDI_TOOLS_COMMON_LOG_FILE_H
#define ZELQMIDI_TOOLS_COMMON_LOG_FILE_H

#include <cstdio>
#include <memory>
#include <string>

class LogFile {
 public:
  // Creates (or empties) the file; null, with `error` saying why, when it cannot.
  static std::unique_ptr<LogFile> Create(const std::string& path, std::string& error);
  // A file that was not kept is closed and removed.
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // The line and a line end; a failed write shows in Keep.
  void WriteLine(const std::string& line);
  // Closes the file. True when every line reached it: the file stays. False:
  // it is removed at once.
  bool Keep();

 private:
  LogFile(std::FILE* file, std::string path) : m_file(file), m_path(std::move(path)) {}

  std::FILE* m_file;  // null once Keep closed it
  std::string m_path;
};

#endif
