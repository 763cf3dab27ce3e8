#include "tools/zelqmidi/commands/listen_launcher.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/zelqmidi/common/exit_status.h"

#if defined(ZELQMIDI_LISTEN_PROGRAM)

#include "tools/zelqmidi/system/helper_program.h"

bool ChoosesListen(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0 || std::strcmp(word, "-V") == 0 ||
        std::strcmp(word, "--version") == 0) {
      continue;
    }
    // The first other word decides: "--help listen" gives true, "record listen" gives false.
    return std::strcmp(word, "listen") == 0;
  }
  return false;
}

int RunListenProgram(char** argv) {
  const std::string error = RunHelperProgram(ZELQMIDI_LISTEN_PROGRAM, argv);
  std::fprintf(stderr, "zelqmidi listen: not available: %s\n", error.c_str());
  return kExitFailure;
}

void AddListenLauncher(CLI::App& app, CommandRunner& runner, char** argv) {
  CLI::App* command = app.add_subcommand("listen", kListenDescription);
  // Arguments unknown to this parser must not fail here; the helper gets the whole argv.
  command->allow_extras();
  // Parsing only stores the work; runner is captured by reference and must outlive the parse.
  command->callback([&runner, argv] { runner = [argv] { return RunListenProgram(argv); }; });
}

#else  // built without libaubio

namespace {
// What to do about it: Linux has the library as a package; the Windows build
// never has it (libaubio and its codecs are not built for MinGW-w64).
#if defined(_WIN32)
constexpr const char* kWithoutListenHint = "(listen is not part of the Windows build)";
#else
constexpr const char* kWithoutListenHint = "(install libaubio-dev and build again)";
#endif
}  // namespace

bool ChoosesListen(int, char**) { return false; }

// main never gets here, since ChoosesListen is false in this build.
int RunListenProgram(char**) { return kExitRefused; }

void AddListenLauncher(CLI::App& app, CommandRunner& runner, char**) {
  CLI::App* command = app.add_subcommand("listen", "Not available: this zelqmidi was built without libaubio");
  command->allow_extras();
#if defined(_WIN32)
  command->group("");  // never part of this build: --help does not offer it, a call says why
#endif
  command->callback([&runner] {
    runner = [] {
      std::fprintf(stderr, "zelqmidi listen: not available: this zelqmidi was built without libaubio %s\n",
                   kWithoutListenHint);
      return kExitRefused;
    };
  });
}

#endif
