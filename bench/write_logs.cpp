// Writes a folder of generated logs for the command's benchmarks:
//   zelqmidi_write_logs DIR COUNT LINES
// gives DIR/take0001.log ... each with LINES melody lines (6000: one minute),
// every log from a seed of its own.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log_generator.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zelqmidi_write_logs DIR COUNT LINES\n");
    return 2;
  }
  const std::string directory = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  const long lines = std::strtol(argv[3], nullptr, 10);
  if (count <= 0 || lines <= 0) {
    std::fprintf(stderr, "zelqmidi_write_logs: COUNT and LINES are whole numbers above 0\n");
    return 2;
  }
  for (long i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/take%04ld.log", i);
    if (!WriteMelodyLog((directory + name).c_str(), static_cast<std::size_t>(lines), static_cast<std::uint32_t>(i))) {
      std::fprintf(stderr, "zelqmidi_write_logs: cannot write %s%s\n", directory.c_str(), name);
      return 1;
    }
  }
  return 0;
}
