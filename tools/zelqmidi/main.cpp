// zelqmidi: the command-line host of the library.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "zelqmidi/commands.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr int kUsageStatus = 2;  // a refused command line

std::string VersionText() {
  char number[16];
  // Eight hex digits after 0x make ten characters, which fit the buffer with their terminating
  // null.
  std::snprintf(number, sizeof number, "0x%08X", GetNumber());
  return std::string("zelqmidi ") + ZELQMIDI_VERSION + " (library number " + number + ")";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zelqmidi: turn pitch-tracker logs and live pitch-tracker output into MIDI files", "zelqmidi"};
  app.require_subcommand(1);
  app.set_version_flag("--version", VersionText, "Print the version and the library's number, then exit");
  app.get_formatter()->column_width(32);
  app.footer(
      "Examples:\n"
      "  zelqmidi convert take.log                      writes take.mid beside take.log\n"
      "  some-tracker | zelqmidi record -o take.mid     records until the end of input or Ctrl-C\n"
      "  zelqmidi convert --help                        the settings flags and their defaults");

  // The listen callback holds a reference to this and fills it during parsing, so it must outlive
  // the parse. The command itself runs after the try block, where its exceptions are not taken for
  // parse errors.
  CommandRunner runner;
  AddConvertCommand(app, runner);
  AddRecordCommand(app, runner);
  AddListenCommand(app, runner);
  AddShowCommand(app, runner);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    int status = app.exit(error);  // help and version print and give 0
    // CLI11 gives different nonzero codes for different parse errors; they are all folded into one
    // status here.
    return status == 0 ? 0 : kUsageStatus;
  }
  return runner ? runner() : kUsageStatus;
}
