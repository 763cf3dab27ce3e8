// The strict MIDI checker as a command, for the reader tests:
//
//   zelqmidi_check_midi [--dump] FILE...
//
// Prints "FILE: ok" for a sound file, "FILE: <first problem>" otherwise
// (with --dump, followed by the readable dump of the file), and exits 1 when
// any file has a problem, 2 on a usage error or an unreadable file. The grid
// is the one the file's own tempo gives, so a file of any tempo is judged on
// its own grid.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/midi_checker.h"

namespace {

constexpr std::size_t kTempoEventOffset = 22;  // the conductor track's first event
constexpr std::uint32_t kMicrosecondsPerMinute = 60000000;

// The grid in ticks for the tempo stored in the file's first event, 0 (no
// grid check) when the file does not begin with a tempo event; the checker
// then reports the broken layout itself. The stored microseconds per quarter
// were divided from the tempo with the remainder dropped, and dividing back
// gives the tempo again for every tempo up to 960.
int GridOfStoredTempo(const std::vector<std::uint8_t>& bytes) {
  static const std::uint8_t kTempoEventStart[] = {0x00, 0xFF, 0x51, 0x03};
  if (bytes.size() < kTempoEventOffset + 7 ||
      std::memcmp(&bytes[kTempoEventOffset], kTempoEventStart, sizeof kTempoEventStart) != 0) {
    return 0;
  }
  const std::uint32_t usPerQuarter = (std::uint32_t{bytes[kTempoEventOffset + 4]} << 16) |
                                     (std::uint32_t{bytes[kTempoEventOffset + 5]} << 8) | bytes[kTempoEventOffset + 6];
  if (usPerQuarter == 0) return 0;
  const std::uint32_t tempo = kMicrosecondsPerMinute / usPerQuarter;
  if (tempo <= 90) return 24;
  if (tempo <= 180) return 48;
  return 96;
}

}  // namespace

int main(int argc, char** argv) {
  bool dump = false;
  int firstFile = 1;
  if (argc > 1 && std::strcmp(argv[1], "--dump") == 0) {
    dump = true;
    firstFile = 2;
  }
  if (firstFile >= argc) {
    std::fprintf(stderr, "usage: %s [--dump] FILE...\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = firstFile; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
      return 2;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    const std::string problem = CheckMidiFile(bytes, GridOfStoredTempo(bytes));
    std::printf("%s: %s\n", argv[i], problem.empty() ? "ok" : problem.c_str());
    if (!problem.empty()) {
      status = 1;
      if (dump) std::printf("%s", DumpMidiFile(bytes).c_str());
    }
  }
  return status;
}
