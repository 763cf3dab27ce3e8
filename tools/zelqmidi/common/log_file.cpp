#include "tools/zelqmidi/common/log_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

std::unique_ptr<LogFile> LogFile::Create(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    error = std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<LogFile>(new LogFile(file, path));
}

LogFile::~LogFile() {
  if (m_file == nullptr) return;  // kept, or already removed by Keep
  std::fclose(m_file);
  std::remove(m_path.c_str());
}

void LogFile::WriteLine(const std::string& line) {
  std::fputs(line.c_str(), m_file);
  std::fputc('\n', m_file);
}

bool LogFile::Keep() {
  const bool written = std::fflush(m_file) == 0 && !std::ferror(m_file);
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  if (written && closed) return true;
  std::remove(m_path.c_str());
  return false;
}
