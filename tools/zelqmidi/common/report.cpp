#include "tools/zelqmidi/common/report.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/system/system_file.h"

namespace {

Verbosity g_verbosity = Verbosity::kNormal;
bool g_summariesToStandardError = false;
std::string g_prefix = "zelqmidi: ";

void Tell(const std::string& text) {
  std::fprintf(stderr, "%s%s\n", g_prefix.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace

void AddReportFlags(CLI::App& command, const char* name) {
  // Set when this command is the one chosen.
  command.preparse_callback([prefix = std::string("zelqmidi ") + name + ": "](std::size_t) { g_prefix = prefix; });
  // Each flag counts when it is read, so the last one given wins.
  command
      .add_flag_callback(
          "-q,--quiet", [] { g_verbosity = Verbosity::kQuiet; },
          "Tell nothing but errors: no summary, no progress, no warnings")
      ->trigger_on_parse();
  command
      .add_flag_callback(
          "-v,--verbose", [] { g_verbosity = Verbosity::kVerbose; },
          "Also tell the settings used and every file written")
      ->trigger_on_parse();
}

Verbosity CurrentVerbosity() { return g_verbosity; }

void SendSummariesToStandardError() { g_summariesToStandardError = true; }

void Summary(const std::string& line) {
  if (g_verbosity == Verbosity::kQuiet) return;
  std::FILE* stream = g_summariesToStandardError ? stderr : stdout;
  std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
}

void Warning(const std::string& text) {
  if (g_verbosity != Verbosity::kQuiet) Tell(text);
}

void Error(const std::string& text) { Tell(text); }

void TellWaitingOnTerminal(const std::string& what) {
  if (IsTerminal(StandardStream::kInput)) {
    Warning("waiting for " + what + " on standard input; end with Ctrl-D, or stop with Ctrl-C");
  }
}

void Detail(const std::string& text) {
  if (g_verbosity == Verbosity::kVerbose) Tell(text);
}

std::string ErrorText(int error) { return LowerFirst(std::strerror(error)); }

std::string LowerFirst(std::string text) {
  // tolower is undefined for negative values, which a plain char above 127 may be, hence the cast.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

int FinishReports(int status) {
  // The flush brings out errors still hidden in the buffer; ferror finds those of earlier writes.
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  const int error = errno;
  std::clearerr(stdout);
  Error("cannot write to standard output (" + (error != 0 ? ErrorText(error) : std::string("write error")) + ")");
  // A command that had already failed keeps its own status; only success turns into failure.
  return status == kExitSuccess ? kExitFailure : status;
}
