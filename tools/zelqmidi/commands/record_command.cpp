// zelqmidi record: a live recording of the host lines on standard input.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/status_messages.h"
#include "log/held_line.h"
#include "log/log_reader.h"
#include "log/time_stamp.h"
#include "tools/zelqmidi/commands/commands.h"
#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/file_identity.h"
#include "tools/zelqmidi/common/kept_take.h"
#include "tools/zelqmidi/common/library_messages.h"
#include "tools/zelqmidi/common/log_file.h"
#include "tools/zelqmidi/common/log_header.h"
#include "tools/zelqmidi/common/output_names.h"
#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/common/settings_flags.h"
#include "tools/zelqmidi/common/step_result.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "tools/zelqmidi/system/standard_input.h"
#include "tools/zelqmidi/system/stop_signals.h"
#include "zelqmidi/zelqmidi.h"

namespace {

// The library reads at most 127 characters of a line; what lies beyond this
// much is dropped here so that endless input without a line end stays small.
constexpr std::size_t kKeptLineLength = 1024;

// The private copy of the take, kept as a host log when the MIDI file fails,
// and the MIDI file the library writes before it is put in place.
constexpr const char* kTakeCopyName = "take.log";
constexpr const char* kPrivateMidiName = "take.mid";

struct RecordOptions {
  RecordingSettings settings;
  std::string output;
};

enum class InputEnd { kEndOfInput, kStopSignal, kReadError, kRecordingFailed };

// Hands every line of standard input to the open recording. A line ends at a
// line feed, a carriage return right before it is dropped, and a last line
// without a line end counts at the end of input. After a stop signal the lines
// already waiting in the input are still handed in; a line cut short by the
// signal is not: half a line would only fail. A line the library cannot take
// (no time stamp, a stray warning, a note name or a level it refuses) is
// skipped with a warning: the library would end the whole recording on it
// once a later line came, and a live take cannot be played again. The lines
// handed in also go to the copy of the take, so the copy converts into the
// same file.
class LineFeeder {
 public:
  explicit LineFeeder(LogFile& copy) : copy_(copy) {}

  InputEnd Run() {
    for (;;) {
      const std::int64_t got = input_.Read(chunk_, sizeof chunk_);
      if (got == StandardInput::kStopped) return Drain();
      if (got == StandardInput::kFailed) return InputEnd::kReadError;
      if (got == 0) return FinishInput(InputEnd::kEndOfInput);
      if (!Consume(got)) return InputEnd::kRecordingFailed;
      // What came in one read is in the copy before the next wait: a run
      // killed at once leaves it for the next run to recover.
      copy_.Flush();
      input_.LetStopRequestsIn();
    }
  }

  long lines() const { return lines_; }
  long skipped() const { return skipped_; }
  std::string readError() const { return input_.ErrorText(); }
  // The time stamp of the last line handed in: an end-of-log line with it
  // lies within the library's window, so a conversion of the kept take
  // leaves that line unjudged, as the live recording does.
  std::int32_t LastTimeCs() const { return lastTimeCs_; }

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
    std::int32_t timeCs = 0;
    if (!ReadTimeStamp(line_.c_str(), kLineChars, timeCs)) {
      Skip("no time stamp");
      return true;
    }
    // The library keeps a line's first kLineChars characters and judges those.
    if (const int refusal = ReadHeldLine(line_.c_str(), kLineChars).m_nStatus; IsFailure(refusal)) {
      Skip(RefusalReason(refusal));
      return true;
    }
    lastTimeCs_ = timeCs;
    copy_.WriteLine(FitLogLine(line_));
    bool recorded = RecordMidiEvent(line_.c_str()) >= 0;
    line_.clear();
    return recorded;
  }

  void Skip(const std::string& why) {
    ++skipped_;
    Warning("input line " + std::to_string(lines_) + (line_.empty() ? "" : " \"" + line_.substr(0, kLineChars) + "\"") +
            " skipped: " + why);
    line_.clear();
  }

  // "invalid note" from the library's "Error in log file at line %d (invalid note?)".
  static std::string RefusalReason(int status) {
    char text[128];
    BuildErrorMessage(status, 0, text, sizeof text);
    const std::string message = text;
    const std::size_t open = message.rfind(" (");
    if (open == std::string::npos || message.size() < open + 4) return LowerFirst(message);
    return message.substr(open + 2, message.size() - open - 4);
  }

  static constexpr std::size_t kMaxDrainBytes = 1 << 20;  // a producer that never pauses cannot hold the stop

  LogFile& copy_;
  StandardInput input_;
  char chunk_[4096];
  std::string line_;
  long lines_ = 0;
  long skipped_ = 0;
  std::int32_t lastTimeCs_ = 0;
};

// The take's lines as a host log: six header lines naming the settings, so
// that zelqmidi convert with the same flags gives the same MIDI file, and the
// start-of-log line; the lines follow as they are handed in.
Made<std::unique_ptr<LogFile>> StartTakeCopy(const RecordOptions& options, const OutputPlace& output,
                                             WorkDirectory& directory) {
  Made<std::unique_ptr<LogFile>> made = LogFile::Create(directory.Stage(kTakeCopyName), nullptr);
  if (!made.Done()) {
    return StepResult::Fail(TemporaryFolderProblem(directory, "cannot keep a copy of the take (" + made.Why() + ")"));
  }
  std::unique_ptr<LogFile> copy = made.Take();
  const std::string header[kHeaderLineCount] = {
      std::string("zelqmidi record ") + ZELQMIDI_VERSION + ": the host lines of a live take",
      "output: " + output.Label(),
      "recorded: " + UtcNow(),
      "flags: " + SettingsFlagsText(options.settings),
      "lines: as handed to the library, behind the start-of-log line",
      SettingsLine(options.settings),
  };
  for (const std::string& line : header) copy->WriteLine(FitHeaderLine(line));
  copy->WriteLine(FormatStartOfLogLine());
  return copy;
}

// Keeps the take when its MIDI file could not be written, closed by an
// end-of-log line with the last line's time.
void KeepTake(const OutputPlace& output, const WorkDirectory& directory, LogFile& copy, std::int32_t lastTimeCs) {
  copy.WriteLine(FormatEndOfLogLine(lastTimeCs));
  KeepTakeAsLog(output, directory, copy);
}

// The output checked and, for a FIFO or a device, opened before any line is
// read; it must not be the file standard input reads.
StepResult PrepareRecordOutput(const RecordOptions& options, OutputPlace& output) {
  if (!output.Prepare(options.output, OutputContent::kMidi)) return StepResult::Fail(output.Problem());
  if (output.IsStandardOutput()) return {};
  FileKeys keys;
  if (const std::string input = keys.InputKeyOf(kStandardStreamName);
      !input.empty() && input == keys.KeyOf(options.output)) {
    return StepResult::Fail("-o " + options.output + " and standard input name the same file");
  }
  return {};
}

// What a recording holds while it runs: its private directory and the copy
// of its lines.
struct OpenTake {
  std::unique_ptr<WorkDirectory> directory;
  std::unique_ptr<LogFile> copy;
};

// The private directory entered, the take's copy begun and the library's
// recording open.
Made<OpenTake> StartTake(const RecordOptions& options, const OutputPlace& output, const LibraryMessages& library) {
  Made<std::unique_ptr<WorkDirectory>> entered = WorkDirectory::Enter();
  if (!entered.Done()) return entered.Result();
  OpenTake take{entered.Take(), nullptr};
  Made<std::unique_ptr<LogFile>> started = StartTakeCopy(options, output, *take.directory);
  if (!started.Done()) return started.Result();
  take.copy = started.Take();
  ApplySettings(options.settings);
  if (StartMidiRecord() != 1) {
    return StepResult::Fail(TemporaryFolderProblem(*take.directory, LowerFirst(library.Last())));
  }
  return take;
}

// The recording closed into the private directory and put at the output:
// the number of note changes.
Made<int> WriteTake(OutputPlace& output, WorkDirectory& directory, const LibraryMessages& library) {
  const std::string privateMidi = directory.Stage(kPrivateMidiName);
  const int noteChanges = StopMidiRecord(privateMidi.c_str());
  if (noteChanges < 0) {
    // The library writes into the private work directory only.
    return StepResult::Fail(PrivateWriteProblem(directory, library.Last()));
  }
  if (!output.CopyFrom(privateMidi)) return StepResult::Fail(output.Problem());
  return noteChanges;
}

// Hands standard input's lines to the library until it ends. The feeder
// holds the stop signals back outside its reads; it is gone when this
// returns, before the MIDI file is written, so that a second signal ends any
// wait there (a FIFO reader that does not read).
InputEnd FeedTake(LogFile& copy, long& lines, std::int32_t& lastTimeCs, std::string& readError) {
  LineFeeder feeder(copy);
  const InputEnd end = feeder.Run();
  lines = feeder.lines();
  lastTimeCs = feeder.LastTimeCs();
  readError = feeder.readError();
  if (const long skipped = feeder.skipped(); skipped > 0) {
    Warning(std::to_string(skipped) + " of " + std::to_string(lines) + " input line" + (lines == 1 ? "" : "s") +
            " skipped");
  }
  return end;
}

int RunRecord(const RecordOptions& options) {
  if (!ValidateSettings(options.settings)) return kExitRefused;
  OutputPlace output;
  if (const StepResult prepared = PrepareRecordOutput(options, output); !prepared.Done()) {
    Error(prepared.Why());
    return kExitRefused;
  }
  if (output.IsStandardOutput()) SendSummariesToStandardError();
  Detail(SettingsLine(options.settings));
  InstallStopHandlers();
  LibraryMessages library;
  Made<OpenTake> started = StartTake(options, output, library);
  if (!started.Done()) {
    Error(started.Why());
    return kExitFailure;
  }
  OpenTake take = started.Take();
  TellWaitingOnTerminal("host lines");
  long lines = 0;
  std::int32_t lastTimeCs = 0;
  std::string readError;
  const InputEnd end = FeedTake(*take.copy, lines, lastTimeCs, readError);
  if (end == InputEnd::kRecordingFailed) {
    // The library has ended the recording; the lines handed in so far are whole.
    Error(TemporaryFolderProblem(*take.directory, "the recording failed at input line " + std::to_string(lines) + " (" +
                                                      LowerFirst(library.Last()) + ")") +
          "; " + output.Label() + " was not written");
    KeepTake(output, *take.directory, *take.copy, lastTimeCs);
    return kExitFailure;
  }
  if (end == InputEnd::kReadError) Error("cannot read standard input (" + readError + "); writing what was recorded");
  // A take cut short never replaces an older file: it goes beside it.
  const std::string named = output.Label();
  const bool diverted = end == InputEnd::kStopSignal && output.DivertCutShortTake();
  SetForcedStopMessage("zelqmidi record: stopped at once by a second signal; " + output.Label() + " was not written");
  const Made<int> written = WriteTake(output, *take.directory, library);
  if (!written.Done()) {
    Error(written.Why());
    KeepTake(output, *take.directory, *take.copy, lastTimeCs);
    return kExitFailure;
  }
  Detail("wrote " + output.Label());
  Summary(output.Label() + ": " + std::to_string(written.Get()) + " note change" + (written.Get() == 1 ? "" : "s"));
  if (end == InputEnd::kStopSignal) {
    Warning("stopped by signal " + std::to_string(StopSignal()) + "; the take until then is in " + output.Label() +
            (diverted ? " (" + named + " is as it was)" : ""));
    return StopExitStatus();
  }
  return end == InputEnd::kReadError ? kExitFailure : kExitSuccess;
}

}  // namespace

void AddRecordCommand(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<RecordOptions>();
  CLI::App* command = app.add_subcommand(
      "record", "Record the pitch tracker's lines from standard input, one line per input line, into a MIDI file");
  command
      ->add_option("-o,--output", options->output,
                   "The MIDI file to write (replaced once the new one is whole), - for standard output")
      ->required()
      ->type_name("OUT.mid");
  AddSettingsFlags(*command, options->settings);
  AddReportFlags(*command, "record");
  command->footer(
      "The recording ends at the end of input, or at Ctrl-C (SIGINT), SIGTERM or a hangup; the MIDI file is\n"
      "written either way, and the number of note changes is printed. A take cut short by a signal exits\n"
      "with 128 + the signal (130 for Ctrl-C) and never replaces a file: where one stands at OUT.mid, the\n"
      "take goes to OUT.partial.mid beside it, and the message says so. A line the library cannot take (no\n"
      "time stamp, a stray warning, a note name or a level it refuses) is skipped with a warning naming\n"
      "its input line, and the number skipped is told at the end; the other lines are recorded. A file\n"
      "on standard input is never the output. The output is checked before any input is read: a missing\n"
      "or read-only folder, a directory or a FIFO without a reader is refused (exit status 2). When the\n"
      "MIDI file cannot be written, the take is kept as a host log (its name is told) beside the output\n"
      "file, else in the current folder, else in $TMPDIR, which zelqmidi convert with the same flags\n"
      "turns into the same file (exit status 1).\n\n"
      "Examples:\n"
      "  some-tracker | zelqmidi record -o take.mid\n"
      "  some-tracker | zelqmidi record --tempo 90 --time 3/4 --bends -o waltz.mid\n"
      "  tail -n +8 take.log | zelqmidi record -o again.mid    (a log's lines, handed in live)");
  command->callback([&runner, options] { runner = [options] { return RunRecord(*options); }; });
}
