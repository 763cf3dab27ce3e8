// zelqmidi convert: each log becomes a MIDI file beside it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "log/midi_file_name.h"
#include "tools/zelqmidi/commands/commands.h"
#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/settings_flags.h"
#include "tools/zelqmidi/common/stop_signals.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "tools/zelqmidi/common/worker_pool.h"
#include "tools/zelqmidi/picture/piano_roll.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr int kMaxJobs = 256;  // processes at once

struct ConvertOptions {
  RecordingSettings settings;
  std::vector<std::string> logs;
  int jobs = 1;
  bool show = false;  // --show: a piano roll beside each MIDI file
};

// What became of one log of the command line.
enum class Outcome : int {
  kConverted = 0,
  kNotConverted = 1,
  kPictureFailed = 2,  // the MIDI file was written, its piano roll was not
  kSameOutput = 3,     // an earlier log of the same call gets this MIDI file
};

// The file a MIDI name reaches, so that "take.mid" and "./take.mid" count as
// one: links in the existing part of the path are followed.
std::string OutputIdentity(const std::string& midiName) {
  std::string absolute = MakeAbsolute(midiName);
  std::filesystem::path path = absolute.empty() ? midiName : absolute;
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return (error ? path.lexically_normal() : resolved).string();
}

// For every log, whether an earlier log of the call already gets its MIDI
// file: converting it would overwrite that one's file. A folder is resolved
// once for all the names in it; a name that is itself a link is resolved on
// its own.
std::vector<bool> FindRepeatedOutputs(const std::vector<std::string>& logs) {
  std::map<std::string, std::string> folders;  // as typed, resolved
  std::set<std::string> taken;
  std::vector<bool> repeated;
  for (const std::string& log : logs) {
    const std::string midiName = MidiFileNameFor(log);
    const std::filesystem::path typed(midiName);
    const std::string folder = typed.parent_path().string();
    auto known = folders.find(folder);
    if (known == folders.end()) known = folders.emplace(folder, OutputIdentity(folder.empty() ? "." : folder)).first;
    std::string identity = (std::filesystem::path(known->second) / typed.filename()).lexically_normal().string();
    std::error_code error;
    if (typed.filename().empty() || std::filesystem::is_symlink(identity, error)) identity = OutputIdentity(midiName);
    repeated.push_back(!taken.insert(identity).second);
  }
  return repeated;
}

// The private directory this process converts in: made for its first log
// and kept for the next ones (a conversion leaves nothing in it), so that
// logs side by side do not all make and remove directories in $TMPDIR.
std::unique_ptr<WorkDirectory>& ConversionDirectory() {
  static std::unique_ptr<WorkDirectory> directory;
  return directory;
}

// One conversion, with the library working in a private directory of this
// process. A failure has been shown by the library itself.
bool ConvertLog(const RecordingSettings& settings, const std::string& logName) {
  std::unique_ptr<WorkDirectory>& directory = ConversionDirectory();
  std::string error;
  if (!directory) directory = WorkDirectory::Create(error);
  if (!directory) {
    std::fprintf(stderr, "zelqmidi: %s\n", error.c_str());
    return false;
  }
  WorkDirectory::Visit visit(*directory);
  if (!visit.entered()) {
    std::fprintf(stderr, "zelqmidi: cannot enter the private working directory %s: %s\n", directory->path().c_str(),
                 std::strerror(errno));
    return false;
  }
  ApplySettings(settings);  // again for every log: with flats the library rewrites the accidentals
  return LogToMidi(directory->Reach(logName).c_str()) >= 0;
}

// The conversion and, with --show, the piano roll beside the MIDI file,
// drawn back in the user's working directory. Why the picture failed goes
// into `pictureError`, to be shown after the conversion's own line.
Outcome ConvertAndShow(const ConvertOptions& options, const std::string& logName, std::string& pictureError) {
  if (!ConvertLog(options.settings, logName)) return Outcome::kNotConverted;
  if (!options.show) return Outcome::kConverted;
  const std::string midiName = MidiFileNameFor(logName);
  if (WritePianoRoll(logName, midiName, PictureNameFor(midiName), options.settings, pictureError, true)) {
    return Outcome::kConverted;
  }
  return Outcome::kPictureFailed;
}

void ReportOutcome(const std::string& logName, Outcome outcome, const std::string& pictureError) {
  switch (outcome) {
    case Outcome::kConverted:
    case Outcome::kPictureFailed:
      std::printf("%s -> %s\n", logName.c_str(), MidiFileNameFor(logName).c_str());
      std::fflush(stdout);
      if (outcome == Outcome::kPictureFailed) std::fprintf(stderr, "zelqmidi: %s\n", pictureError.c_str());
      break;
    case Outcome::kNotConverted:
      std::fprintf(stderr, "zelqmidi: %s was not converted\n", logName.c_str());
      break;
    case Outcome::kSameOutput:
      std::fprintf(stderr, "zelqmidi: %s would give %s again; not converted\n", logName.c_str(),
                   MidiFileNameFor(logName).c_str());
      break;
  }
}

// The tally of the logs reported so far.
struct Tally {
  std::size_t attempted = 0;
  std::size_t converted = 0;  // a MIDI file written
  std::size_t complete = 0;   // and, with --show, its picture too

  void Count(Outcome outcome) {
    ++attempted;
    if (outcome == Outcome::kConverted || outcome == Outcome::kPictureFailed) ++converted;
    if (outcome == Outcome::kConverted) ++complete;
  }
};

// Ends the command: 0 when every log was converted (and drawn), 1 when one
// failed, and 128 + signal when a stop signal left logs unattempted.
int FinalStatus(const Tally& tally, std::size_t total) {
  if (tally.attempted < total) {
    std::fprintf(stderr, "zelqmidi: stopped by signal %d; %zu of %zu logs converted\n", StopSignal(),
                 tally.converted, total);
    return StopExitStatus();
  }
  return tally.complete == total ? kExitSuccess : kExitFailure;
}

int ConvertOneByOne(const ConvertOptions& options, const std::vector<bool>& repeated) {
  Tally tally;
  for (std::size_t i = 0; i < options.logs.size(); ++i) {
    if (StopSignal() != 0) break;
    std::string pictureError;
    Outcome outcome = repeated[i] ? Outcome::kSameOutput : ConvertAndShow(options, options.logs[i], pictureError);
    ReportOutcome(options.logs[i], outcome, pictureError);
    tally.Count(outcome);
  }
  return FinalStatus(tally, options.logs.size());
}

// What a worker gives back for a log; anything else (a crash) is a failure.
Outcome OutcomeOfJob(int code) {
  return code == static_cast<int>(Outcome::kConverted) || code == static_cast<int>(Outcome::kPictureFailed)
             ? static_cast<Outcome>(code)
             : Outcome::kNotConverted;
}

// A log done side by side, waiting for its turn to be reported.
struct DoneLog {
  Outcome outcome = Outcome::kNotConverted;
  std::string messages;  // its standard error
  std::string pictureError;
};

// Logs converted side by side by `options.jobs` worker processes, each one
// log after another. A log's messages are held back until it is reported,
// so the output reads as it would one by one, in the order of the command
// line; why a picture failed comes back with the log's result.
int ConvertSideBySide(const ConvertOptions& options, const std::vector<bool>& repeated) {
  WorkerPool pool(
      options.jobs,
      [&options](std::size_t log, std::string& pictureError) {
        return static_cast<int>(ConvertAndShow(options, options.logs[log], pictureError));
      },
      [] { ConversionDirectory().reset(); });
  std::vector<std::optional<DoneLog>> done(options.logs.size());
  std::size_t started = 0;
  std::size_t reported = 0;
  Tally tally;
  while (reported < started || (started < done.size() && StopSignal() == 0)) {
    while (started < done.size() && StopSignal() == 0) {
      if (repeated[started]) {
        done[started] = DoneLog{Outcome::kSameOutput, {}, {}};
      } else if (!pool.Start(started)) {
        break;  // every worker is busy
      }
      ++started;
    }
    for (; reported < started && done[reported].has_value(); ++reported) {
      const DoneLog& log = *done[reported];
      std::fwrite(log.messages.data(), 1, log.messages.size(), stderr);
      ReportOutcome(options.logs[reported], log.outcome, log.pictureError);
      tally.Count(log.outcome);
      done[reported].reset();
    }
    std::size_t log = 0;
    JobResult result;
    if (reported < started && pool.WaitForAny(log, result)) {
      done[log] = DoneLog{OutcomeOfJob(result.outcome), std::move(result.messages), std::move(result.detail)};
    } else {
      // No log is out any more, which cannot happen while one is unreported:
      // those failed.
      for (std::size_t i = reported; i < started; ++i) {
        if (!done[i].has_value()) done[i] = DoneLog{};
      }
    }
  }
  return FinalStatus(tally, done.size());
}

int RunConvert(const ConvertOptions& options) {
  if (!ValidateSettings(options.settings)) return kExitRefused;
  InstallStopHandlers();
  std::vector<bool> repeated = FindRepeatedOutputs(options.logs);
  if (options.jobs <= 1 || options.logs.size() <= 1) return ConvertOneByOne(options, repeated);
  return ConvertSideBySide(options, repeated);
}

}  // namespace

void AddConvertCommand(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = app.add_subcommand(
      "convert",
      "Convert pitch-tracker logs into MIDI files: each LOG gives a MIDI file beside it, named after it with "
      "its first \".log\" replaced by \".mid\"");
  command->add_option("LOG", options->logs, "Log files of the pitch tracker")->required()->type_name("LOG");
  AddSettingsFlags(*command, options->settings);
  command
      ->add_option("-j,--jobs", options->jobs, "Logs converted at once, by as many processes, each one log after another. E.g. 1, 4, 8")
      ->type_name("N")
      ->capture_default_str()
      ->transform(WholeNumberCheck("--jobs", 1, kMaxJobs, "a whole number from 1 to 256"));
  command->add_flag("--show", options->show,
                    "Also draw each MIDI file with its log as a piano roll beside it: the same name with .svg "
                    "(see zelqmidi show)");
  command->footer(
      "Prints \"LOG -> MIDI\" for every log converted and goes on after a log that fails. A log whose MIDI\n"
      "file another log of the same call already gets is not converted (take.log take.log.bak: both\n"
      "take.mid).\n"
      "Exit status: 0 all converted, 1 some failed (or, with --show, a picture), 2 refused flags.\n\n"
      "Examples:\n"
      "  zelqmidi convert take.log\n"
      "  zelqmidi convert --tempo 120 --key 2b --instrument 73 takes/*.log\n"
      "  zelqmidi convert -j 4 --bends --lowest C3 *.log");
  command->callback([&runner, options] { runner = [options] { return RunConvert(*options); }; });
}
