#include "interface/platform.h"

#include <unistd.h>

#include <cstdio>

namespace {
WarningHandler g_warningHandler = nullptr;
}

void ShowWarning(const char* title, const char* text) {
  if (g_warningHandler != nullptr) {
    g_warningHandler(title, text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", title, text);
  std::fflush(stderr);
}

void InstallWarningHandler(WarningHandler handler) { g_warningHandler = handler; }

void RemoveFile(const char* name) {
  // unlink, not remove: a directory of that name belongs to someone else.
  (void)::unlink(name);
}
