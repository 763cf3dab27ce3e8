// Keys that tell files apart, so that two names of one file are known as one:
// "take.mid", "./take.mid", a hard link and a symbolic link to it give one
// key. A name not taken yet is keyed by where it would be made; the folders
// of many names are resolved once each.
#ifndef ZELQMIDI_TOOLS_COMMON_FILE_IDENTITY_H
#define ZELQMIDI_TOOLS_COMMON_FILE_IDENTITY_H

#include <map>
#include <string>

class FileKeys {
 public:
  std::string KeyOf(const std::string& name);
  // The key of what an input name reads: "-" is standard input, whose key is
  // that of the regular file fed in by redirection (the only kind an output
  // could overwrite), and empty for a pipe, a terminal or a device.
  std::string InputKeyOf(const std::string& name);

 private:
  std::map<std::string, std::string> m_folders;  // as typed, resolved
};

#endif
