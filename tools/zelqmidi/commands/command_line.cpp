#include "tools/zelqmidi/commands/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/system/folders.h"
#include "zelqmidi/zelqmidi.h"

namespace {

std::string VersionText() {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08X", GetNumber());
  return std::string("zelqmidi ") + ZELQMIDI_VERSION + " (library number " + number + ")";
}

// CLI11 reads an unknown first word as a stray argument and asks for a
// subcommand, which does not say what went wrong: a misspelt command is
// named here, with the commands there are.
bool IsKnownFirstWord(CLI::App& app, const std::string& word) {
  if (word == "-h" || word == "--help" || word == "-V" || word == "--version") return true;
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == word) return true;
  }
  return false;
}

bool IsReportFlag(const char* word) {
  return std::strcmp(word, "-q") == 0 || std::strcmp(word, "--quiet") == 0 || std::strcmp(word, "-v") == 0 ||
         std::strcmp(word, "--verbose") == 0;
}

void ReportUnknownCommand(CLI::App& app, const std::string& word) {
  std::string names;
  for (const CLI::App* command : app.get_subcommands({})) {
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  if (IsReportFlag(word.c_str())) {
    std::fprintf(stderr, "zelqmidi: %s needs a command after it (zelqmidi %s convert LOG); the commands are %s\n",
                 word.c_str(), word.c_str(), names.c_str());
    return;
  }
  std::fprintf(stderr, "zelqmidi: unknown command '%s'; the commands are %s\n", word.c_str(), names.c_str());
}

}  // namespace

void MoveReportFlagsBehindCommand(int argc, char** argv) {
  int flags = 0;  // the report flags right after the program's name
  while (flags + 1 < argc && IsReportFlag(argv[flags + 1])) ++flags;
  // Only before a command: another word there (-V, a misspelt command) is
  // told as it is.
  if (flags == 0 || flags + 1 >= argc || argv[flags + 1][0] == '-') return;
  std::rotate(argv + 1, argv + 1 + flags, argv + 2 + flags);
}

std::unique_ptr<CLI::App> MakeCommandLine() {
  auto app = std::make_unique<CLI::App>(
      "zelqmidi: convert pitch-tracker logs into MIDI files, record live pitch-tracker output, listen to a sound "
      "and record its melody, and show a MIDI file with its log as a piano roll",
      "zelqmidi");
  app->require_subcommand(1);
  // A path from the root ("/tmp/take.log", "\\tmp\\take.log") is a name, never an option.
  app->allow_windows_style_options(false);
  // A flag given twice takes its last value, as in most Unix tools; the
  // subcommands inherit this.
  app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app->set_version_flag("-V,--version", VersionText, "Print the version and the library's number, then exit");
  app->get_formatter()->column_width(32);
  app->footer(
      "Examples:\n"
      "  zelqmidi convert take.log                      writes take.mid beside take.log\n"
      "  some-tracker | zelqmidi record -o take.mid     records until the end of input or Ctrl-C\n"
      "  zelqmidi convert --help                        the settings flags and their defaults\n"
      "-q and -v may also stand before the command: zelqmidi -q convert *.log");
  return app;
}

int RunCommandLine(CLI::App& app, CommandRunner& runner, int argc, char** argv) {
  if (argc >= 2 && !IsKnownFirstWord(app, argv[1])) {
    ReportUnknownCommand(app, argv[1]);
    return kExitRefused;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      app.exit(error);  // help and version print and give 0
      return kExitSuccess;
    }
    // A refused command line names the command, as every other message does.
    const bool command = argc >= 2 && argv[1][0] != '-';
    std::fprintf(stderr, "zelqmidi%s%s: %s\nRun with --help for more information.\n", command ? " " : "",
                 command ? argv[1] : "", error.what());
    return kExitRefused;
  }
  // Chosen once, before any command works in it: a $TMPDIR that names no
  // folder is told here, once, and not by every worker.
  if (const std::string refused = RefusedTemporaryFolder(); !refused.empty()) {
    Warning("$TMPDIR names " + refused + ", which is no folder; the temporary folder is " + TemporaryFolder());
  }
  return FinishReports(runner ? runner() : kExitRefused);
}
