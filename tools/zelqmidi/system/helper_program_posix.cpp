/*
 * Finds the folder of the running command and replaces the process with a program from there;
 * control comes back only with a message saying why that failed.
 */
#include "tools/zelqmidi/system/helper_program.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The folder of the running command's file, links resolved; empty when unknown.
std::string CommandFolder(const char* argv0) {
  char resolved[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  std::string file;
  if (length > 0) {
    // readlink writes no ending null, so the length sets the end.
    file.assign(resolved, static_cast<std::size_t>(length));
  } else if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr && realpath(argv0, resolved) != nullptr) {
    file = resolved;
  }
  const std::size_t slash = file.rfind('/');
  // The slash is kept for joining: "/opt/bin/zelqmidi" gives "/opt/bin/".
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

}  // namespace

std::string RunHelperProgram(const char* path, char** argv) {
  std::string program = path;
  if (program.front() != '/') {
    const std::string folder = CommandFolder(argv[0]);
    if (folder.empty()) return std::string("cannot find the folder of this command to run ") + path;
    program = folder + program;
  }
  argv[0] = program.data();
  execv(program.c_str(), argv);
  return "cannot run " + program + ": " + std::strerror(errno);
}
