// zelqmidi show: a piano-roll picture of a log and its MIDI file.
#include <memory>
#include <string>

#include "tools/zelqmidi/commands/commands.h"
#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/file_identity.h"
#include "tools/zelqmidi/common/log_header.h"
#include "tools/zelqmidi/common/log_input.h"
#include "tools/zelqmidi/common/output_names.h"
#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/common/settings_flags.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "tools/zelqmidi/picture/piano_roll.h"
#include "tools/zelqmidi/system/stop_signals.h"

namespace {

// Filled while the command line is parsed. An empty midi or picture means the argument was not
// given, and "-" in any of the three names means a standard stream.
struct ShowOptions {
  RecordingSettings settings;
  std::string log;
  std::string midi;
  std::string picture;
  const CLI::App* command = nullptr;  // which flags were given
};

// Where the picture goes without -o: beside the MIDI file given, or where
// convert --show puts it, beside the log under the log's own file name.
std::string DefaultPictureName(const ShowOptions& options) {
  return PictureNameFor(options.midi.empty() ? MidiNameForLog(options.log) : options.midi);
}

// Refuses a command line that cannot give a picture, before anything is read.
int CheckCommandLine(const ShowOptions& options, std::string& pictureName) {
  // An omitted -o and -o "" both leave the picture name empty; the count tells them apart, so that
  // only the omitted one falls through to the default name.
  if (options.command->count("--output") > 0 && options.picture.empty()) {
    Error("the output name is empty");
    return kExitRefused;
  }
  // Standard input can be read through only once, so it cannot serve both inputs.
  if (options.log == kStandardStreamName && options.midi == kStandardStreamName) {
    Error("the log and the MIDI file cannot both come from standard input");
    return kExitRefused;
  }
  pictureName = options.picture;
  if (pictureName.empty()) {
    // With the log on standard input and no MIDI name there is nothing to derive a file name from.
    if (options.log == kStandardStreamName && options.midi.empty()) {
      Error("a log on standard input needs -o PICTURE.svg");
      return kExitRefused;
    }
    pictureName = DefaultPictureName(options);
  }
  // Keys are compared rather than names, so that a link or another spelling of an input is caught
  // too. A log piped in has an empty key and matches no picture.
  if (pictureName != kStandardStreamName) {
    FileKeys keys;
    const std::string picture = keys.KeyOf(pictureName);
    for (const std::string* input : {&options.log, &options.midi}) {
      if (input->empty()) continue;
      if (picture == keys.InputKeyOf(*input)) {
        Error("the picture " + pictureName + " would replace " + LogLabel(*input));
        return kExitRefused;
      }
    }
  }
  return kExitSuccess;
}

// Takes its own copy of the options, because the log's header may change the settings below. The
// order matters: the output is checked before an input is opened, and both inputs are within reach
// before the settings are settled.
int RunShow(ShowOptions options) {
  std::string pictureName;
  if (const int refused = CheckCommandLine(options, pictureName); refused != kExitSuccess) return refused;
  OutputPlace picture;
  if (!picture.Prepare(pictureName)) {
    Error(picture.Problem());
    return kExitRefused;
  }
  // The SVG itself goes to standard output here, and a summary line among it would spoil the
  // picture.
  if (picture.IsStandardOutput()) SendSummariesToStandardError();
  // A stop signal ends a wait for a log on a FIFO; one that comes during the
  // conversion waits for it, so its private directory is removed.
  InstallStopHandlers();
  Made<std::unique_ptr<WorkDirectory>> entered = WorkDirectory::Enter();
  if (!entered.Done()) {
    Error(entered.Why());
    return kExitFailure;
  }
  const std::unique_ptr<WorkDirectory> directory = entered.Take();
  // The labels are taken before the loop rewrites the paths, so messages show the names as typed
  // and not a private copy.
  PianoRollFiles files{options.log, options.midi, LogLabel(options.log), LogLabel(options.midi)};
  for (std::string* path : {&files.logPath, &files.midiPath}) {
    // Without a MIDI argument the path stays empty, and the notes then come from converting the
    // log.
    if (path->empty()) continue;
    const bool isLog = path == &files.logPath;
    const std::string copy = directory->Stage(isLog ? "log" : "midi");
    if (*path != kStandardStreamName) {
      *path = directory->Reach(*path);
    } else {
      TellWaitingOnTerminal(isLog ? "a log" : "a MIDI file");
    }
    // The same call brings in both inputs. For a log on a pipe, the private copy named "log" takes
    // the place of "-" below.
    const Made<LogInput> input = ReachLog(*path, copy);
    if (input.Result().Stopped()) {
      Error("stopped by signal " + std::to_string(StopSignal()) + " while waiting for " +
            (isLog ? files.logName : files.midiName));
      return StopExitStatus();
    }
    if (!input.Done()) {
      std::string problem = input.Why();
      // ReachLog words its failures for a log, so the first 20 characters, the length of "cannot
      // open log file", are exchanged for a MIDI file. This depends on that wording: change both
      // together.
      if (!isLog) problem.replace(0, std::string("cannot open log file").size(), "cannot open the MIDI file");
      Error((isLog ? files.logName : files.midiName) + ": " + problem);
      return kExitFailure;
    }
    // The log is read for its header and again for the drawing, which a stream could not give
    // twice; from here on the copy stands for it.
    if (input.Get() == LogInput::kCopied) *path = copy;
  }
  // A listen log is drawn as it was heard.
  TakeSettingsFromLogHeader(files.logPath, *options.command, options.settings);
  // Checked only now because the header can supply settings as well as the flags; values from
  // either are refused with status 2.
  if (!ValidateSettings(options.settings)) return kExitRefused;
  Detail(SettingsLine(options.settings));
  const StepResult drawn = WritePianoRoll(files, picture, options.settings);
  const bool written = drawn.Done();
  if (!written) Error(drawn.Why());
  // A signal that came during the drawing decides the exit status even when the picture was
  // written: SIGINT, signal 2, gives 130, and no summary is printed. A drawing error has been told
  // by then.
  if (StopSignal() != 0) return StopExitStatus();
  if (!written) return kExitFailure;
  Detail("wrote " + picture.Label());
  Summary(files.logName + " -> " + picture.Label());
  return kExitSuccess;
}

}  // namespace

void AddShowCommand(CLI::App& app, CommandRunner& runner) {
  // Shared, because parsing fills the options after this function has returned; the callbacks keep
  // them alive.
  auto options = std::make_shared<ShowOptions>();
  CLI::App* command = app.add_subcommand(
      "show",
      "Draw a piano roll of a log and its MIDI file as an SVG picture: the log's pitch curve over the MIDI "
      "notes, on the beat grid. Without MIDI, the notes are those that convert writes with the same settings");
  // The app owns the subcommand, so it must outlive the run, which asks this pointer which flags
  // were given.
  options->command = command;
  command->add_option("LOG", options->log, "Log file of the pitch tracker, - for standard input")
      ->required()
      ->type_name("LOG");
  command->add_option("MIDI", options->midi, "Its MIDI file (default: convert the log), - for standard input")
      ->type_name("MIDI");
  command
      ->add_option("-o,--output", options->picture,
                   "The SVG picture to write, - for standard output (default: beside the MIDI file, or beside the "
                   "log under its own file name with .svg, as convert --show writes)")
      ->type_name("PICTURE.svg");
  AddSettingsFlags(*command, options->settings);
  AddReportFlags(*command, "show");
  command->footer(
      "Log lines below --threshold or --lowest are drawn muted; the other settings matter only when the log is "
      "converted. A log that zelqmidi listen or record wrote names its settings in its header; those are used "
      "for every settings flag not given.\n"
      "Exit status: 0 written, 1 a file could not be read, converted or written, 2 refused flags or a picture "
      "name that cannot be written.\n\n"
      "Examples:\n"
      "  zelqmidi show take.log -o take.svg\n"
      "  zelqmidi show take.log take.mid -o take.svg\n"
      "  zelqmidi show --tempo 120 --bends take.log");
  // Parsing only stores the run in the runner; the work starts when the runner is called.
  command->callback([&runner, options] { runner = [options] { return RunShow(*options); }; });
}
