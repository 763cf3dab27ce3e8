// An empty recording through the installed header and library, built with
// the flags that pkg-config gives.
#include <zelqmidi/zelqmidi.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (StartMidiRecord() != 1) return 1;
  const int noteChanges = StopMidiRecord(argv[1]);
  std::printf("library number 0x%08X, %d note changes\n", GetNumber(), noteChanges);
  return noteChanges == 0 ? 0 : 1;
}
