// zelqmidi record: a live recording of the host lines on standard input.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "log/log_reader.h"
#include "log/time_stamp.h"
#include "tools/zelqmidi/commands/commands.h"
#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/settings_flags.h"
#include "tools/zelqmidi/common/standard_input.h"
#include "tools/zelqmidi/common/stop_signals.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "zelqmidi/zelqmidi.h"

namespace {

// The library reads at most 127 characters of a line; what lies beyond this
// much is dropped here so that endless input without a line end stays small.
constexpr std::size_t kKeptLineLength = 1024;

// Whether the line starts with a time stamp the library accepts. A line
// without one can never be a host line; the library would end the
// recording on it.
bool HasTimeStamp(const std::string& line) {
  std::int32_t centiseconds = 0;
  return ReadTimeStamp(line.c_str(), kLineChars, centiseconds);
}

struct RecordOptions {
  RecordingSettings settings;
  std::string output;
};

enum class InputEnd { kEndOfInput, kStopSignal, kReadError, kRecordingFailed };

// Hands every line of standard input to the open recording. A line ends at a
// line feed, a carriage return right before it is dropped, and a last line
// without a line end counts at the end of input. After a stop signal the lines
// already waiting in the input are still handed in; a line cut short by the
// signal is not: half a line would only fail. A line without a time stamp
// (a stray warning, a blank line) is skipped with a warning.
class LineFeeder {
 public:
  InputEnd Run() {
    for (;;) {
      const std::int64_t got = input_.Read(chunk_, sizeof chunk_);
      if (got == StandardInput::kStopped) return Drain();
      if (got == StandardInput::kFailed) return InputEnd::kReadError;
      if (got == 0) return FinishInput(InputEnd::kEndOfInput);
      if (!Consume(got)) return InputEnd::kRecordingFailed;
      input_.LetStopRequestsIn();
    }
  }

  long lines() const { return lines_; }
  std::string readError() const { return input_.ErrorText(); }

 private:
  // What was written before the signal, without waiting for more.
  InputEnd Drain() {
    for (std::size_t drained = 0; drained < kMaxDrainBytes;) {
      const std::int64_t got = input_.ReadWaiting(chunk_, sizeof chunk_);
      if (got == 0) return FinishInput(InputEnd::kStopSignal);
      if (got < 0) break;
      if (!Consume(got)) return InputEnd::kRecordingFailed;
      drained += static_cast<std::size_t>(got);
    }
    return InputEnd::kStopSignal;
  }

  InputEnd FinishInput(InputEnd end) {
    if (!line_.empty() && !Feed()) return InputEnd::kRecordingFailed;
    return end;
  }

  bool Consume(std::int64_t got) {
    for (std::int64_t i = 0; i < got; ++i) {
      if (chunk_[i] == '\n') {
        if (!Feed()) return false;
      } else if (line_.size() < kKeptLineLength) {
        line_ += chunk_[i];
      }
    }
    return true;
  }

  bool Feed() {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    ++lines_;
    if (!HasTimeStamp(line_)) {
      std::fprintf(stderr, "zelqmidi record: input line %ld skipped: no time stamp\n", lines_);
      line_.clear();
      return true;
    }
    bool recorded = RecordMidiEvent(line_.c_str()) >= 0;
    line_.clear();
    return recorded;
  }

  static constexpr std::size_t kMaxDrainBytes = 1 << 20;  // a producer that never pauses cannot hold the stop

  StandardInput input_;
  char chunk_[4096];
  std::string line_;
  long lines_ = 0;
};

// Why the MIDI file cannot be written where -o says, or an empty string.
// Checked before any input is read, so that no take is lost to a typing
// error; the file can still fail at the end (a full disk), as any file can.
std::string OutputProblem(const std::string& output) {
  if (output.empty()) return "the output name is empty";
  struct stat status;
  if (stat(output.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return output + " is a directory";
  if (output.back() == '/') return output + " names a folder, not a file";
  std::size_t slash = output.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
  if (stat(folder.c_str(), &status) != 0) {
    if (errno == ENOENT) return "the folder " + folder + " does not exist";
    return "cannot reach the folder " + folder + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(status.st_mode)) return folder + " is not a folder";
  if (access(folder.c_str(), W_OK) != 0) return "the folder " + folder + " is not writable";
  if (access(output.c_str(), F_OK) == 0 && access(output.c_str(), W_OK) != 0) return output + " is not writable";
  return {};
}

int RunRecord(const RecordOptions& options) {
  if (!ValidateSettings(options.settings)) return kExitRefused;
  if (std::string problem = OutputProblem(options.output); !problem.empty()) {
    std::fprintf(stderr, "zelqmidi record: cannot write the MIDI file '%s': %s\n", options.output.c_str(),
                 problem.c_str());
    return kExitRefused;
  }
  InstallStopHandlers();

  std::string error;
  std::unique_ptr<WorkDirectory> directory = WorkDirectory::Enter(error);
  if (!directory) {
    std::fprintf(stderr, "zelqmidi: %s\n", error.c_str());
    return kExitFailure;
  }
  std::string target = directory->Reach(options.output);
  ApplySettings(options.settings);
  if (StartMidiRecord() != 1) return kExitFailure;

  LineFeeder feeder;
  InputEnd end = feeder.Run();
  if (end == InputEnd::kRecordingFailed) {
    std::fprintf(stderr, "zelqmidi: the recording failed at input line %ld; %s was not written\n", feeder.lines(),
                 options.output.c_str());
    return kExitFailure;
  }
  if (end == InputEnd::kReadError) {
    std::fprintf(stderr, "zelqmidi: cannot read standard input: %s; writing what was recorded\n",
                 feeder.readError().c_str());
  }
  int noteChanges = StopMidiRecord(target.c_str());
  if (noteChanges < 0) return kExitFailure;
  std::printf("%s: %d note change%s\n", options.output.c_str(), noteChanges, noteChanges == 1 ? "" : "s");
  return end == InputEnd::kReadError ? kExitFailure : kExitSuccess;
}

}  // namespace

void AddRecordCommand(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<RecordOptions>();
  CLI::App* command = app.add_subcommand(
      "record",
      "Record the pitch tracker's lines from standard input, one line per input line, into a MIDI file");
  command->add_option("-o,--output", options->output, "The MIDI file to write (replaced when it exists)")
      ->required()
      ->type_name("OUT.mid");
  AddSettingsFlags(*command, options->settings);
  command->footer(
      "The recording ends at the end of input, or at Ctrl-C (SIGINT) or SIGTERM; the MIDI file is written\n"
      "either way, and the number of note changes is printed. A line without a time stamp (a stray\n"
      "message, a blank line) is skipped with a warning naming its input line; a line with a time stamp\n"
      "that the library refuses ends the recording, and no MIDI file is written.\n"
      "The output is checked before any input is read: a missing or unwritable folder is refused.\n\n"
      "Examples:\n"
      "  some-tracker | zelqmidi record -o take.mid\n"
      "  some-tracker | zelqmidi record --tempo 90 --time 3/4 --bends -o waltz.mid\n"
      "  tail -n +8 take.log | zelqmidi record -o again.mid    (a log's lines, handed in live)");
  command->callback([&runner, options] { runner = [options] { return RunRecord(*options); }; });
}
