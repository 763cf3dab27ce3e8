// Converts one log through the shared library, as a host would, and prints
// LogToMidi's result and the peak resident memory of the conversion in KiB.
// The peak is this process's own: getrusage would also count the image of
// the test process that forked it, which exec inherits into ru_maxrss.
#include <cstdio>
#include <cstring>

#include "zelqmidi/zelqmidi.h"

namespace {

// Starts the peak anew from what is resident now (the loaded program), so
// that start-up transients do not hide what the conversion takes.
void ResetPeakResidentMemory() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

long PeakResidentKib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long peak = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) std::sscanf(line + 6, "%ld", &peak);
  }
  std::fclose(status);
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LOG\n", argv[0]);
    return 2;
  }
  ResetPeakResidentMemory();
  const int result = LogToMidi(argv[1]);
  std::printf("%d %ld\n", result, PeakResidentKib());
  return result < 0 ? 1 : 0;
}
