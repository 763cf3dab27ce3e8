// Part of every test program of the Windows build: standard output and
// standard error in binary mode, so "\n" stays a single line feed.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {
const bool g_bBinaryStdio = [] {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}();
}  // namespace
