// zelqmidi convert: each log becomes a MIDI file beside it.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zelqmidi/commands.h"
#include "zelqmidi/piano_roll.h"
#include "zelqmidi/settings_flags.h"
#include "zelqmidi/stop_signals.h"
#include "zelqmidi/work_directory.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr int kMaxJobs = 256;  // processes at once

struct ConvertOptions {
  RecordingSettings settings;
  std::vector<std::string> logs;
  int jobs = 1;
  bool show = false;  // --show: a piano roll beside each MIDI file
};

// The name the library gives the MIDI file: the first ".log" becomes ".mid";
// a name without ".log" gets ".mid" appended.
std::string MidiNameFor(const std::string& logName) {
  std::size_t at = logName.find(".log");
  if (at == std::string::npos) return logName + ".mid";
  return logName.substr(0, at) + ".mid";
}

// One conversion, with the library working in a private directory of its
// own. A failure has been shown by the library itself.
bool ConvertLog(const RecordingSettings& settings, const std::string& logName) {
  std::string error;
  std::unique_ptr<WorkDirectory> directory = WorkDirectory::Enter(error);
  if (!directory) {
    std::fprintf(stderr, "zelqmidi: %s\n", error.c_str());
    return false;
  }
  ApplySettings(settings);  // again for every log: with flats the library rewrites the accidentals
  return LogToMidi(directory->Reach(logName).c_str()) >= 0;
}

// The conversion and, with --show, the piano roll beside the MIDI file,
// drawn back in the user's working directory.
bool ConvertAndShow(const ConvertOptions& options, const std::string& logName) {
  if (!ConvertLog(options.settings, logName)) return false;
  if (!options.show) return true;
  std::string error;
  const std::string midiName = MidiNameFor(logName);
  if (WritePianoRoll(logName, midiName, PictureNameFor(midiName), options.settings, error, true)) return true;
  std::fprintf(stderr, "zelqmidi: %s\n", error.c_str());
  return false;
}

void ReportOutcome(const std::string& logName, bool converted) {
  if (converted) {
    std::printf("%s -> %s\n", logName.c_str(), MidiNameFor(logName).c_str());
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "zelqmidi: %s was not converted\n", logName.c_str());
  }
}

// Ends the command: 0 when every log was converted, 1 when one failed, and
// 128 + signal when a stop signal left logs unattempted.
int FinalStatus(std::size_t attempted, std::size_t converted, std::size_t total) {
  if (attempted < total) {
    std::fprintf(stderr, "zelqmidi: stopped by signal %d; %zu of %zu logs converted\n", StopSignal(), converted,
                 total);
    return StopExitStatus();
  }
  return converted == total ? 0 : 1;
}

int ConvertOneByOne(const ConvertOptions& options) {
  std::size_t attempted = 0;
  std::size_t converted = 0;
  for (const std::string& log : options.logs) {
    if (StopSignal() != 0) break;
    bool ok = ConvertAndShow(options, log);
    ReportOutcome(log, ok);
    ++attempted;
    if (ok) ++converted;
  }
  return FinalStatus(attempted, converted, options.logs.size());
}

// A log converted in a child process. The child's standard error goes into
// `messages`, which the parent copies out when it reports the log, so that
// the output reads as it would one by one, in the order of the command line.
struct Job {
  pid_t pid = -1;
  std::FILE* messages = nullptr;
  bool finished = false;
  bool converted = false;
};

void CopyMessages(std::FILE* messages) {
  if (messages == nullptr) return;
  std::rewind(messages);
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, messages)) > 0) std::fwrite(buffer, 1, got, stderr);
  std::fclose(messages);
}

bool StartJob(const ConvertOptions& options, const std::string& log, Job& job) {
  std::fflush(stdout);
  std::fflush(stderr);
  job.messages = std::tmpfile();
  job.pid = fork();
  if (job.pid < 0) {
    if (job.messages != nullptr) std::fclose(job.messages);
    job.messages = nullptr;
    return false;
  }
  if (job.pid == 0) {
    if (job.messages != nullptr) dup2(fileno(job.messages), STDERR_FILENO);
    bool ok = ConvertAndShow(options, log);
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
  }
  return true;
}

// Waits for one child; false when there is none left to wait for.
bool WaitForJob(std::vector<Job>& jobs) {
  int status = 0;
  pid_t pid;
  do {
    pid = waitpid(-1, &status, 0);
  } while (pid < 0 && errno == EINTR);
  if (pid < 0) return false;
  for (Job& job : jobs) {
    if (job.pid == pid && !job.finished) {
      job.finished = true;
      job.converted = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
  }
  return true;
}

int ConvertSideBySide(const ConvertOptions& options) {
  std::vector<Job> jobs(options.logs.size());
  std::size_t started = 0;
  std::size_t reported = 0;
  std::size_t converted = 0;
  int running = 0;
  auto waitForOne = [&] {
    if (WaitForJob(jobs)) {
      --running;
      return;
    }
    // No child left to wait for, which cannot happen while one runs: the rest failed.
    for (std::size_t i = reported; i < started; ++i) jobs[i].finished = true;
    running = 0;
  };
  while (reported < started || (started < jobs.size() && StopSignal() == 0)) {
    if (started < jobs.size() && running < options.jobs && StopSignal() == 0) {
      Job& job = jobs[started];
      if (StartJob(options, options.logs[started], job)) {
        ++running;
        ++started;
      } else if (running > 0) {
        waitForOne();  // a process ends, then the fork is tried again
      } else {
        // No process to be had at all: convert this one here.
        job.finished = true;
        job.converted = ConvertAndShow(options, options.logs[started]);
        ++started;
      }
    } else if (running > 0) {
      waitForOne();
    }
    while (reported < started && jobs[reported].finished) {
      CopyMessages(jobs[reported].messages);
      ReportOutcome(options.logs[reported], jobs[reported].converted);
      if (jobs[reported].converted) ++converted;
      ++reported;
    }
  }
  return FinalStatus(started, converted, jobs.size());
}

int RunConvert(const ConvertOptions& options) {
  if (!ValidateSettings(options.settings)) return 2;
  InstallStopHandlers();
  if (options.jobs <= 1 || options.logs.size() <= 1) return ConvertOneByOne(options);
  return ConvertSideBySide(options);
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
      ->add_option("-j,--jobs", options->jobs, "Logs converted at once, each in a process of its own. E.g. 1, 4, 8")
      ->type_name("N")
      ->capture_default_str()
      ->transform(WholeNumberCheck("--jobs", 1, kMaxJobs, "a whole number from 1 to 256"));
  command->add_flag("--show", options->show,
                    "Also draw each MIDI file with its log as a piano roll beside it: the same name with .svg "
                    "(see zelqmidi show)");
  command->footer(
      "Prints \"LOG -> MIDI\" for every log converted and goes on after a log that fails.\n"
      "Exit status: 0 all converted, 1 some failed, 2 refused flags.\n\n"
      "Examples:\n"
      "  zelqmidi convert take.log\n"
      "  zelqmidi convert --tempo 120 --key 2b --instrument 73 takes/*.log\n"
      "  zelqmidi convert -j 4 --bends --lowest C3 *.log");
  command->callback([&runner, options] { runner = [options] { return RunConvert(*options); }; });
}
