#include "tools/zelqmidi/common/output_names.h"

#include "log/midi_file_name.h"

namespace {
#if defined(_WIN32)
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif
}  // namespace

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string MidiNameForLog(const std::string& logPath, const std::string& folder) {
  std::string place = folder.empty() ? FolderPart(logPath) : folder;
  // "out" gets a "/", "out/" stays, and an empty place remains the working directory.
  if (!place.empty() && std::string(kSeparators).find(place.back()) == std::string::npos) place += '/';
  return place + MidiFileNameFor(FileNamePart(logPath));
}

std::string PartialNameFor(const std::string& path) {
  const std::string leaf = FileNamePart(path);
  const std::size_t dot = leaf.find_last_of('.');
  const std::size_t cut = dot == std::string::npos || dot == 0 ? path.size() : path.size() - leaf.size() + dot;
  return path.substr(0, cut) + ".partial" + path.substr(cut);
}
