// A second host process for the track-file test: it starts a recording in
// its working directory and ends it at once.
// Exit status: 0 when the start was refused with "Cannot open track file"
// and the other process's track files are still there; 3 when the recording
// could start (nobody else held the files) and wrote its file; 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "zelqmidi/zelqmidi.h"

namespace {
char g_chMessage[256];
void Capture(const char*, const char* text) { std::snprintf(g_chMessage, sizeof g_chMessage, "%s", text); }
bool Exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }
}  // namespace

int main() {
  SetWarningHandler(Capture);
  if (StartMidiRecord() == 1) {
    const int written = StopMidiRecord("second.mid");
    DeleteFileA("second.mid");
    return written == 0 ? 3 : 1;
  }
  std::printf("second recorder: refused with \"%s\"\n", g_chMessage);
  if (std::strcmp(g_chMessage, "Cannot open track file") != 0) return 1;
  if (!Exists("_$out0_.dim") || !Exists("_$out1_.dim")) {
    std::printf("second recorder: its teardown removed the other process's track files\n");
    return 1;
  }
  return 0;
}
