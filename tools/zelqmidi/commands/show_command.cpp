// zelqmidi show: a piano-roll picture of a log and its MIDI file.
#include <cstdio>
#include <memory>
#include <string>

#include "log/midi_file_name.h"
#include "tools/zelqmidi/commands/commands.h"
#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/settings_flags.h"
#include "tools/zelqmidi/common/stop_signals.h"
#include "tools/zelqmidi/picture/piano_roll.h"

namespace {

struct ShowOptions {
  RecordingSettings settings;
  std::string log;
  std::string midi;
  std::string picture;
};

// Where `convert --show` would put the picture: beside the MIDI file that
// the conversion writes (the log's first ".log" becomes ".mid").
std::string DefaultPictureName(const ShowOptions& options) {
  return PictureNameFor(options.midi.empty() ? MidiFileNameFor(options.log) : options.midi);
}

int RunShow(const ShowOptions& options) {
  if (!ValidateSettings(options.settings)) return kExitRefused;
  // A stop signal waits for the conversion, so its private directory is removed.
  InstallStopHandlers();
  std::string picture = options.picture.empty() ? DefaultPictureName(options) : options.picture;
  std::string error;
  bool written = WritePianoRoll(options.log, options.midi, picture, options.settings, error);
  if (!written) std::fprintf(stderr, "zelqmidi show: %s\n", error.c_str());
  if (StopSignal() != 0) return StopExitStatus();
  if (!written) return kExitFailure;
  std::printf("%s -> %s\n", options.log.c_str(), picture.c_str());
  return kExitSuccess;
}

}  // namespace

void AddShowCommand(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* command = app.add_subcommand(
      "show",
      "Draw a piano roll of a log and its MIDI file as an SVG picture: the log's pitch curve over the MIDI "
      "notes, on the beat grid. Without MIDI, the notes are those that convert writes with the same settings");
  command->add_option("LOG", options->log, "Log file of the pitch tracker")->required()->type_name("LOG");
  command->add_option("MIDI", options->midi, "Its MIDI file (default: convert the log)")->type_name("MIDI");
  command
      ->add_option("-o,--output", options->picture,
                   "The SVG picture to write (default: the MIDI file's name with .svg, as convert --show writes)")
      ->type_name("PICTURE.svg");
  AddSettingsFlags(*command, options->settings);
  command->footer(
      "Log lines below --threshold or --lowest are drawn muted; the other settings matter only when the log is "
      "converted.\n"
      "Exit status: 0 written, 1 a file could not be read, converted or written, 2 refused flags.\n\n"
      "Examples:\n"
      "  zelqmidi show take.log -o take.svg\n"
      "  zelqmidi show take.log take.mid -o take.svg\n"
      "  zelqmidi show --tempo 120 --bends take.log");
  command->callback([&runner, options] { runner = [options] { return RunShow(*options); }; });
}
