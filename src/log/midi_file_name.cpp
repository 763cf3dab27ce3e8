/*
 * Derives the MIDI file's name from the log's, with one routine that both measures and writes, so
 * the two passes cannot disagree on the length.
 */
#include "log/midi_file_name.h"

#include <cstring>

namespace {
constexpr char kLogSuffix[] = ".log";
constexpr char kMidiSuffix[] = ".mid";
}  // namespace

std::size_t BuildMidiFileName(const char* logFileName, char* out, std::size_t outSize) {
  const char* suffix = std::strstr(logFileName, kLogSuffix);
  const std::size_t stem = suffix != nullptr ? static_cast<std::size_t>(suffix - logFileName)
                                             : std::strlen(logFileName);
  const std::size_t needed = stem + sizeof kMidiSuffix - 1;
  // Strictly less, since the suffix is copied with its zero: "take.log" needs 8 and is written
  // from outSize 9 up.
  if (needed < outSize) {
    std::memcpy(out, logFileName, stem);
    std::memcpy(out + stem, kMidiSuffix, sizeof kMidiSuffix);
  }
  return needed;
}

std::string MidiFileNameFor(const std::string& logFileName) {
  std::string name(BuildMidiFileName(logFileName.c_str(), nullptr, 0), '\0');
  BuildMidiFileName(logFileName.c_str(), name.data(), name.size() + 1);
  return name;
}
