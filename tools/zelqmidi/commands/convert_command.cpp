// zelqmidi convert: each log becomes a MIDI file, named by the log's own file
// name and put beside it (or where -o or --output-dir says).
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/midi_file_name.h"
#include "tools/zelqmidi/commands/commands.h"
#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/file_identity.h"
#include "tools/zelqmidi/common/library_messages.h"
#include "tools/zelqmidi/common/log_input.h"
#include "tools/zelqmidi/common/output_names.h"
#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/common/settings_flags.h"
#include "tools/zelqmidi/common/step_result.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "tools/zelqmidi/common/worker_pool.h"
#include "tools/zelqmidi/picture/piano_roll.h"
#include "tools/zelqmidi/system/file_kinds.h"
#include "tools/zelqmidi/system/stop_signals.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr int kMaxJobs = 256;  // processes at once
// In the private directory: the folder the library reads each log from,
// through a link to it or a copy of it, and the MIDI file it writes there.
// No name carries ".log", so the library's own rule gives "log.mid"; the
// command names the file itself and moves it into place.
constexpr const char* kInputFolder = "in";
constexpr const char* kStagedLog = "in/log";
constexpr const char* kStagedMidi = "in/log.mid";

struct ConvertOptions {
  RecordingSettings settings;
  std::vector<std::string> logs;
  std::string output;     // -o: the MIDI file of the one log
  std::string outputDir;  // --output-dir: the folder of every MIDI file
  int jobs = 1;
  bool show = false;                  // --show: a piano roll beside each MIDI file
  const CLI::App* command = nullptr;  // which flags were given
};

// One log and the files it gives, named, checked and prepared before any
// log is read.
struct LogJob {
  std::string log;  // as given; "-" is standard input
  std::string midiName;
  std::string pictureName;  // with --show
  OutputPlace midi;
  OutputPlace picture;
  // Why this log of several cannot be converted, or its picture not be
  // drawn, found before any log is read and told in its turn; the others
  // are converted.
  std::string problem;
  std::string pictureProblem;
};

// What became of one log of the command line.
enum class Outcome : int {
  kConverted = 0,
  kNotConverted = 1,
  kPictureFailed = 2,  // the MIDI file was written, its piano roll was not
  kStopped = 3,        // a stop signal came while its log was read
};

// The output flags agree with each other and with the logs given.
StepResult CheckOutputFlags(const ConvertOptions& options) {
  if (options.command->count("--output") > 0 && options.output.empty()) {
    return StepResult::Fail("the output name is empty");
  }
  if (!options.output.empty() && !options.outputDir.empty()) {
    return StepResult::Fail(
        "-o names the MIDI file of one log and --output-dir a folder for several: give one of them");
  }
  if (!options.output.empty() && options.logs.size() > 1) {
    return StepResult::Fail("-o names the MIDI file of one log; for " + std::to_string(options.logs.size()) +
                            " logs give --output-dir DIR");
  }
  std::error_code error;
  if (!options.outputDir.empty() && !std::filesystem::is_directory(options.outputDir, error)) {
    return StepResult::Fail("--output-dir " + options.outputDir + ": " +
                            (std::filesystem::exists(options.outputDir, error) ? "not a folder" : "no such folder"));
  }
  return {};
}

// A job per log, with the names of its MIDI file and picture.
Made<std::vector<LogJob>> NameOutputs(const ConvertOptions& options) {
  std::vector<LogJob> jobs(options.logs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    LogJob& job = jobs[i];
    job.log = options.logs[i];
    if (job.log.empty()) return StepResult::Fail("a log's name is empty");
    if (job.log == kStandardStreamName && options.output.empty()) {
      return StepResult::Fail("a log on standard input needs -o OUT.mid");
    }
    job.midiName = options.output.empty() ? MidiNameForLog(job.log, options.outputDir) : options.output;
    if (options.show) {
      if (IsStandardOutputName(job.midiName)) {
        return StepResult::Fail(
            "--show draws the picture beside the MIDI file, and standard output has no place "
            "beside it");
      }
      job.pictureName = PictureNameFor(job.midiName);
    }
  }
  return jobs;
}

// No output may be a log of the call, or another output.
StepResult CheckOutputsApart(const std::vector<LogJob>& jobs) {
  FileKeys keys;
  std::map<std::string, std::size_t> inputs;  // key, job
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (std::string key = keys.InputKeyOf(jobs[i].log); !key.empty()) inputs.emplace(key, i);
  }
  struct Written {
    std::string name;
    std::size_t job;
  };
  std::map<std::string, Written> written;  // key
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    for (const std::string* name : {&jobs[i].midiName, &jobs[i].pictureName}) {
      if (name->empty() || IsStandardOutputName(*name)) continue;
      const std::string key = keys.KeyOf(*name);
      if (auto input = inputs.find(key); input != inputs.end()) {
        return StepResult::Fail(*name + " would replace the log " + LogLabel(jobs[input->second].log) +
                                "; nothing converted");
      }
      if (auto other = written.find(key); other != written.end()) {
        return StepResult::Fail(LogLabel(jobs[other->second.job].log) + " and " + LogLabel(jobs[i].log) +
                                " would both give " + other->second.name + "; nothing converted");
      }
      written.emplace(key, Written{*name, i});
    }
  }
  return {};
}

// Names every output and refuses, before anything is read, a command line
// whose outputs would destroy a log or each other (a usage error, as a clash
// is in every command).
Made<std::vector<LogJob>> PlanJobs(const ConvertOptions& options) {
  if (StepResult flags = CheckOutputFlags(options); !flags.Done()) return flags;
  Made<std::vector<LogJob>> jobs = NameOutputs(options);
  if (!jobs.Done()) return jobs;
  if (StepResult apart = CheckOutputsApart(jobs.Get()); !apart.Done()) return apart;
  return jobs;
}

// Every output checked, and a FIFO or a device opened, before any log is
// read. An output that cannot be written refuses the command line of one log
// (as in every command); of several logs, that log is not converted and the
// others are. Where the log itself cannot be read (its folder is missing too),
// that is what is told.
StepResult PrepareOutputs(std::vector<LogJob>& jobs) {
  for (LogJob& job : jobs) {
    for (auto [place, name] : {std::pair{&job.midi, &job.midiName}, std::pair{&job.picture, &job.pictureName}}) {
      if (name->empty()) continue;
      if (!place->Prepare(*name, place == &job.midi ? OutputContent::kMidi : OutputContent::kText)) {
        std::string logProblem;
        if (!MayReadLog(job.log, logProblem)) {
          job.problem = LogLabel(job.log) + ": " + logProblem;
        } else if (jobs.size() == 1) {
          return StepResult::Fail(place->Problem());
        } else if (place == &job.picture) {
          job.pictureProblem = place->Problem();  // the MIDI file is still written
          break;
        } else {
          job.problem = place->Problem();
        }
        job.midi.Discard();
        break;
      }
      if (place->IsStandardOutput()) SendSummariesToStandardError();
    }
  }
  return {};
}

// Why the library failed: its message behind the log's name, except where
// it failed on its own files in the private directory.
void TellLibraryFailure(const LogJob& job, WorkDirectory& directory, const std::string& message) {
  for (const char* privateFailure :
       {"Cannot open track file", "Cannot write midi file", "Cannot create or open midi file"}) {
    if (message == privateFailure) {
      Error(LogLabel(job.log) + ": " + PrivateWriteProblem(directory, message));
      return;
    }
  }
  Error(LogLabel(job.log) + ": " + DescribeLogFailure(message, directory.Stage(kStagedLog)));
}

// The private directory this process converts in: made for its first log
// and kept for the next ones (a conversion leaves nothing in it), so that
// logs side by side do not all make and remove directories in $TMPDIR.
std::unique_ptr<WorkDirectory>& ConversionDirectory() {
  static std::unique_ptr<WorkDirectory> directory;
  return directory;
}

// The log where the library reads it, in the private directory: a link to
// a regular file, or a copy of standard input, a FIFO or a pipe.
StepResult StageLog(const LogJob& job, WorkDirectory& directory) {
  const std::string staged = directory.Stage(kStagedLog);
  const std::string reached = job.log == kStandardStreamName ? job.log : directory.Reach(job.log);
  if (job.log == kStandardStreamName) TellWaitingOnTerminal("a log");
  const Made<LogInput> input = ReachLog(reached, staged);
  if (!input.Done()) return input.Result();
  if (input.Get() == LogInput::kRegularFile && !LinkOrCopy(directory.Absolute(job.log), staged)) {
    return StepResult::Fail(TemporaryFolderProblem(directory, "cannot use " + TemporaryFolderText()));
  }
  return {};
}

// The private directory this process converts in, made at its first log.
Made<WorkDirectory*> ConversionDirectoryOnce() {
  std::unique_ptr<WorkDirectory>& directory = ConversionDirectory();
  if (!directory) {
    Made<std::unique_ptr<WorkDirectory>> created = WorkDirectory::Create();
    if (!created.Done()) return created.Result();
    directory = created.Take();
  }
  return directory.get();
}

// A log of the command's own (listen's, record's kept take) gives the same
// MIDI file again without its flags repeated.
RecordingSettings SettingsForLog(const ConvertOptions& options, const LogJob& job, const std::string& stagedLog) {
  RecordingSettings settings = options.settings;
  if (TakeSettingsFromLogHeader(stagedLog, *options.command, settings)) {
    Detail(LogLabel(job.log) + ": its header names the settings, used for every flag not given: " +
           SettingsLine(settings).substr(std::string("settings: ").size()));
  }
  return settings;
}

// The piano roll of a log just converted (with --show), from its staged log
// and MIDI file.
Outcome DrawConvertedLog(LogJob& job, const PianoRollFiles& files, const RecordingSettings& settings,
                         std::string& pictureError) {
  if (!job.pictureProblem.empty()) {
    pictureError = job.pictureProblem;
    return Outcome::kPictureFailed;
  }
  if (const StepResult drawn = WritePianoRoll(files, job.picture, settings, true); !drawn.Done()) {
    pictureError = drawn.Why();
    return Outcome::kPictureFailed;
  }
  Detail("wrote " + job.picture.Label());
  return Outcome::kConverted;
}

// One conversion, with the library working in a private directory of this
// process: it reads the log through a name whose folders carry no ".log"
// and writes its MIDI file there, which is then put in place. Why it failed
// has been told; why the picture failed goes into `pictureError`, to be
// told after the log's own line.
Outcome ConvertLog(const ConvertOptions& options, LogJob& job, std::string& pictureError) {
  if (!job.problem.empty()) {
    Error(job.problem);
    return Outcome::kNotConverted;
  }
  const Made<WorkDirectory*> once = ConversionDirectoryOnce();
  if (!once.Done()) {
    Error(LogLabel(job.log) + ": " + once.Why());
    return Outcome::kNotConverted;
  }
  WorkDirectory* const directory = once.Get();
  WorkDirectory::Visit visit(*directory);
  const std::string folder = directory->Stage(kInputFolder);
  std::error_code made;
  if (!visit.entered() || folder.empty() || (std::filesystem::create_directory(folder, made), made)) {
    Error(LogLabel(job.log) + ": " + TemporaryFolderProblem(*directory, "cannot use " + TemporaryFolderText()));
    return Outcome::kNotConverted;
  }
  SetForcedStopMessage("zelqmidi convert: stopped at once by a second signal; " + LogLabel(job.log) +
                       " was not finished");
  // The next log finds the folder empty again.
  struct Leftovers {
    std::string log, midi;
    ~Leftovers() {
      std::remove(log.c_str());
      std::remove(midi.c_str());
    }
  } leftovers{directory->Stage(kStagedLog), directory->Stage(kStagedMidi)};
  if (const StepResult staged = StageLog(job, *directory); !staged.Done()) {
    if (staged.Stopped()) return Outcome::kStopped;
    Error(LogLabel(job.log) + ": " + staged.Why());
    return Outcome::kNotConverted;
  }
  const RecordingSettings settings = SettingsForLog(options, job, leftovers.log);
  ApplySettings(settings);  // again for every log: with flats the library rewrites the accidentals
  {
    LibraryMessages library;
    if (LogToMidi(kStagedLog) < 0) {
      TellLibraryFailure(job, *directory, library.Last());
      return Outcome::kNotConverted;
    }
  }
  if (!job.midi.CopyFrom(leftovers.midi)) {
    Error(job.midi.Problem());
    return Outcome::kNotConverted;
  }
  Detail("wrote " + job.midi.Label());
  if (!options.show) return Outcome::kConverted;
  return DrawConvertedLog(job, {leftovers.log, leftovers.midi, LogLabel(job.log), job.midi.Label()}, settings,
                          pictureError);
}

void ReportOutcome(const LogJob& job, Outcome outcome, const std::string& pictureError) {
  if (outcome != Outcome::kConverted && outcome != Outcome::kPictureFailed) return;  // told already, or at the end
  Summary(LogLabel(job.log) + " -> " + job.midi.Label());
  if (outcome == Outcome::kPictureFailed) Error(pictureError);
}

// The tally of the logs reported so far.
struct Tally {
  std::size_t attempted = 0;
  std::size_t converted = 0;            // a MIDI file written
  std::size_t complete = 0;             // and, with --show, its picture too
  std::vector<std::string> unfinished;  // logs a stop signal cut short

  void Count(const LogJob& job, Outcome outcome) {
    if (outcome == Outcome::kStopped) {
      unfinished.push_back(LogLabel(job.log));
      return;
    }
    ++attempted;
    if (outcome == Outcome::kConverted || outcome == Outcome::kPictureFailed) ++converted;
    if (outcome == Outcome::kConverted) ++complete;
  }
};

// Ends the command: 0 when every log was converted (and drawn), 1 when one
// failed, and 128 + signal when a stop signal left logs unconverted.
int FinalStatus(const Tally& tally, std::size_t total) {
  if (tally.attempted < total) {
    std::string cut;
    for (const std::string& log : tally.unfinished) cut += (cut.empty() ? "" : ", ") + log;
    Error("stopped by signal " + std::to_string(StopSignal()) + "; " +
          (cut.empty() ? "" : cut + (tally.unfinished.size() == 1 ? " was" : " were") + " not finished; ") +
          std::to_string(tally.converted) + " of " + std::to_string(total) + " logs converted");
    return StopExitStatus();
  }
  return tally.complete == total ? kExitSuccess : kExitFailure;
}

int ConvertOneByOne(const ConvertOptions& options, std::vector<LogJob>& jobs) {
  Tally tally;
  for (LogJob& job : jobs) {
    if (StopSignal() != 0) break;
    std::string pictureError;
    const Outcome outcome = ConvertLog(options, job, pictureError);
    ReportOutcome(job, outcome, pictureError);
    tally.Count(job, outcome);
  }
  return FinalStatus(tally, jobs.size());
}

// What a worker gives back for a log; anything else (a crash) is a failure.
Outcome OutcomeOfJob(int code) {
  for (Outcome known : {Outcome::kConverted, Outcome::kPictureFailed, Outcome::kStopped}) {
    if (code == static_cast<int>(known)) return known;
  }
  return Outcome::kNotConverted;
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
// line; why a picture failed comes back with the log's result. A stop signal
// that reaches this process only (SIGTERM) is passed on to the workers as a
// request that never insists, so a log they read slowly stops too.
int ConvertSideBySide(const ConvertOptions& options, std::vector<LogJob>& jobs) {
  WorkerPool pool(
      options.jobs,
      [&options, &jobs](std::size_t log, std::string& pictureError) {
        return static_cast<int>(ConvertLog(options, jobs[log], pictureError));
      },
      [] { ConversionDirectory().reset(); });
  bool passedOn = false;
  pool.OnWaiting([&pool, &passedOn] {
    if (StopSignal() == 0 || passedOn) return;
    passedOn = true;
    pool.AskBusyWorkersToStop();
  });
  std::vector<std::optional<DoneLog>> done(jobs.size());
  std::size_t started = 0;
  std::size_t reported = 0;
  Tally tally;
  while (reported < started || (started < done.size() && StopSignal() == 0)) {
    while (started < done.size() && StopSignal() == 0 && pool.Start(started)) ++started;
    for (; reported < started && done[reported].has_value(); ++reported) {
      const DoneLog& log = *done[reported];
      std::fwrite(log.messages.data(), 1, log.messages.size(), stderr);
      ReportOutcome(jobs[reported], log.outcome, log.pictureError);
      tally.Count(jobs[reported], log.outcome);
      // The worker wrote the files; this process lets go of a FIFO it holds.
      jobs[reported].midi.Discard();
      jobs[reported].picture.Discard();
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
  Made<std::vector<LogJob>> planned = PlanJobs(options);
  if (!planned.Done()) {
    Error(planned.Why());
    return kExitRefused;
  }
  std::vector<LogJob> jobs = planned.Take();
  if (const StepResult prepared = PrepareOutputs(jobs); !prepared.Done()) {
    Error(prepared.Why());
    return kExitRefused;
  }
  Detail(SettingsLine(options.settings));
  InstallStopHandlers();
  const int status = options.jobs <= 1 || jobs.size() <= 1 ? ConvertOneByOne(options, jobs)
                                                           : ConvertSideBySide(options, jobs);
  ConversionDirectory().reset();
  return status;
}

}  // namespace

void AddConvertCommand(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = app.add_subcommand(
      "convert",
      "Convert pitch-tracker logs into MIDI files: each LOG gives a MIDI file beside it, named by its own file "
      "name with the first \".log\" in it replaced by \".mid\"");
  options->command = command;
  command->add_option("LOG", options->logs, "Log files of the pitch tracker, - for standard input")
      ->required()
      ->type_name("LOG");
  command
      ->add_option("-o,--output", options->output,
                   "The MIDI file of the one LOG (default: beside it), - for standard output")
      ->type_name("OUT.mid");
  command
      ->add_option("--output-dir", options->outputDir, "The folder the MIDI files go into (default: beside each LOG)")
      ->type_name("DIR");
  AddSettingsFlags(*command, options->settings);
  command
      ->add_option("-j,--jobs", options->jobs,
                   "Logs converted at once, by as many processes, each one log after another. E.g. 1, 4, 8")
      ->type_name("N")
      ->capture_default_str()
      ->transform(WholeNumberCheck("--jobs", 1, kMaxJobs, "a whole number from 1 to 256"));
  command->add_flag("--show", options->show,
                    "Also draw each MIDI file with its log as a piano roll beside it: the same name with .svg "
                    "(see zelqmidi show)");
  AddReportFlags(*command, "convert");
  command->footer(
      "Prints \"LOG -> MIDI\" for every log converted and goes on after a log that fails. The MIDI file is\n"
      "named by the log's own file name, cut at its first \".log\": sess.logs/a.log gives sess.logs/a.mid,\n"
      "take.log.txt gives take.mid. Names that would make one file twice, or replace a log of the call,\n"
      "are refused before anything is converted (take.log take.log.bak: both take.mid). A log that zelqmidi\n"
      "listen or record wrote names its settings in its header; those are used for every settings flag\n"
      "not given (-v says so).\n"
      "Exit status: 0 all converted, 1 some failed (or, with --show, a picture), 2 refused flags or names,\n"
      "128 + the signal when Ctrl-C or SIGTERM stopped it (the log being read is not finished).\n\n"
      "Examples:\n"
      "  zelqmidi convert take.log\n"
      "  zelqmidi convert --tempo 120 --key 2b --instrument 73 takes/*.log\n"
      "  zelqmidi convert -j 4 --bends --lowest C3 --output-dir midi *.log\n"
      "  cat take.log | zelqmidi convert - -o take.mid");
  command->callback([&runner, options] { runner = [options] { return RunConvert(*options); }; });
}
