// zelqmidi record: a live recording of the host lines on standard input.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "log/log_reader.h"
#include "log/time_stamp.h"
#include "tools/zelqmidi/commands/commands.h"
#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/library_messages.h"
#include "tools/zelqmidi/common/log_file.h"
#include "tools/zelqmidi/common/log_header.h"
#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/common/settings_flags.h"
#include "tools/zelqmidi/common/standard_input.h"
#include "tools/zelqmidi/common/stop_signals.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "zelqmidi/zelqmidi.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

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
// signal is not: half a line would only fail. A line without a time stamp
// (a stray warning, a blank line) is skipped with a warning.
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
      input_.LetStopRequestsIn();
    }
  }

  long lines() const { return lines_; }
  std::string readError() const { return input_.ErrorText(); }
  // The input line the library judged when it refused one: the line handed
  // in before the last (it is judged once a later line is accepted), or the
  // last one itself when its own time stamp was refused.
  long JudgedLine(bool refusedItsTime) const { return refusedItsTime ? handedLine_ : heldLine_; }
  const std::string& JudgedText(bool refusedItsTime) const { return refusedItsTime ? handedText_ : heldText_; }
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

  // A line without a time stamp can never be a host line (the library would
  // end the recording on it): it is skipped.
  bool Feed() {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    ++lines_;
    std::int32_t timeCs = 0;
    if (!ReadTimeStamp(line_.c_str(), kLineChars, timeCs)) {
      Warning("input line " + std::to_string(lines_) + " skipped: no time stamp");
      line_.clear();
      return true;
    }
    heldLine_ = handedLine_;
    heldText_.swap(handedText_);
    handedLine_ = lines_;
    handedText_ = line_.substr(0, kLineChars);
    lastTimeCs_ = timeCs;
    copy_.WriteLine(FitLogLine(line_));
    bool recorded = RecordMidiEvent(line_.c_str()) >= 0;
    line_.clear();
    return recorded;
  }

  static constexpr std::size_t kMaxDrainBytes = 1 << 20;  // a producer that never pauses cannot hold the stop

  LogFile& copy_;
  StandardInput input_;
  char chunk_[4096];
  std::string line_;
  long lines_ = 0;
  long handedLine_ = 0;  // the input line handed in last, and the one before it
  long heldLine_ = 0;
  std::string handedText_;
  std::string heldText_;
  std::int32_t lastTimeCs_ = 0;
};

// The take's lines as a host log: six header lines naming the settings, so
// that zelqmidi convert with the same flags gives the same MIDI file, and the
// start-of-log line; the lines follow as they are handed in.
std::unique_ptr<LogFile> StartTakeCopy(const RecordOptions& options, const OutputPlace& output, WorkDirectory& directory,
                                       std::string& error) {
  std::unique_ptr<LogFile> copy = LogFile::Create(directory.Stage(kTakeCopyName), nullptr, error);
  if (!copy) return nullptr;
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

// Keeps the take when its MIDI file could not be written: beside the
// output if possible, else in the current folder, else in $TMPDIR.
void KeepTake(const OutputPlace& output, const WorkDirectory& directory, LogFile& copy, std::int32_t lastTimeCs) {
  copy.WriteLine(FormatEndOfLogLine(lastTimeCs));
  std::vector<LogFile::Folder> folders;
  std::string stem = "take";
  if (!output.IsStandardOutput()) {
    const std::string& name = output.Name();
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) {
      const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
      folders.push_back({directory.Reach(folder), folder});
    }
    std::string leaf = name.substr(slash == std::string::npos ? 0 : slash + 1);
    if (leaf.size() > 4 && leaf.compare(leaf.size() - 4, 4, ".mid") == 0) leaf.resize(leaf.size() - 4);
    if (!leaf.empty()) stem = leaf;
  }
  folders.push_back({directory.Reach("."), "."});
  folders.push_back({TemporaryFolder(), TemporaryFolder()});
  const std::string kept = copy.KeepAsNewFile(folders, stem);
  if (kept.empty()) {
    Error("the take could not be kept either: no folder took its host log");
    return;
  }
  Error("the take is kept as a host log in " + kept + "; zelqmidi convert with the same flags gives its MIDI file");
}

// "input line 2 \"...\" was refused (invalid note?)": the line the library
// judged, not the one whose arrival made it judge.
std::string RefusedLineMessage(const LineFeeder& feeder, const std::string& libraryText) {
  const bool ownTime = libraryText.find("(invalid time?)") != std::string::npos;
  const std::size_t open = libraryText.rfind(" (");
  std::string why = open != std::string::npos && libraryText.back() == ')'
                        ? libraryText.substr(open + 1)
                        : "(" + LowerFirst(libraryText) + ")";
  return "input line " + std::to_string(feeder.JudgedLine(ownTime)) + " \"" + feeder.JudgedText(ownTime) +
         "\" was refused " + why;
}

int RunRecord(const RecordOptions& options) {
  if (!ValidateSettings(options.settings)) return kExitRefused;
  OutputPlace output;
  if (!output.Prepare(options.output)) {
    Error(output.Problem());
    return kExitRefused;
  }
  if (output.IsStandardOutput()) SendSummariesToStandardError();
  Detail(SettingsLine(options.settings));
  InstallStopHandlers();

  std::string error;
  std::unique_ptr<WorkDirectory> directory = WorkDirectory::Enter(error);
  if (!directory) {
    Error(error);
    return kExitFailure;
  }
  std::unique_ptr<LogFile> copy = StartTakeCopy(options, output, *directory, error);
  if (!copy) {
    Error(TemporaryFolderProblem(*directory, "cannot keep a copy of the take (" + error + ")"));
    return kExitFailure;
  }
  LibraryMessages library;
  ApplySettings(options.settings);
  if (StartMidiRecord() != 1) {
    Error(TemporaryFolderProblem(*directory, LowerFirst(library.Last())));
    return kExitFailure;
  }
  if (isatty(0) == 1) Warning("waiting for host lines on standard input; end with Ctrl-D, or stop with Ctrl-C");

  // The feeder holds the stop signals back outside its reads; it is gone
  // before the MIDI file is written, so that a second signal ends any wait
  // there (a FIFO reader that does not read).
  auto feeder = std::make_unique<LineFeeder>(*copy);
  const InputEnd end = feeder->Run();
  const std::int32_t lastTimeCs = feeder->LastTimeCs();
  if (end == InputEnd::kRecordingFailed) {
    Error(RefusedLineMessage(*feeder, library.Last()) + "; " + output.Label() + " was not written");
    return kExitFailure;
  }
  if (end == InputEnd::kReadError) {
    Error("cannot read standard input (" + feeder->readError() + "); writing what was recorded");
  }
  feeder.reset();
  SetForcedStopMessage("zelqmidi record: stopped at once by a second signal; " + output.Label() +
                       " was not written");
  const std::string privateMidi = directory->Stage(kPrivateMidiName);
  const int noteChanges = StopMidiRecord(privateMidi.c_str());
  if (noteChanges < 0) {
    // The library writes into the private work directory only.
    Error(TemporaryFolderProblem(*directory, "cannot write into the temporary folder " + TemporaryFolder() +
                                                 " ($TMPDIR) (" + LowerFirst(library.Last()) + ")"));
    KeepTake(output, *directory, *copy, lastTimeCs);
    return kExitFailure;
  }
  if (!output.CopyFrom(privateMidi)) {
    Error(output.Problem());
    KeepTake(output, *directory, *copy, lastTimeCs);
    return kExitFailure;
  }
  Detail("wrote " + output.Label());
  Summary(output.Label() + ": " + std::to_string(noteChanges) + " note change" + (noteChanges == 1 ? "" : "s"));
  return end == InputEnd::kReadError ? kExitFailure : kExitSuccess;
}

}  // namespace

void AddRecordCommand(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<RecordOptions>();
  CLI::App* command = app.add_subcommand(
      "record",
      "Record the pitch tracker's lines from standard input, one line per input line, into a MIDI file");
  command
      ->add_option("-o,--output", options->output,
                   "The MIDI file to write (replaced once the new one is whole), - for standard output")
      ->required()
      ->type_name("OUT.mid");
  AddSettingsFlags(*command, options->settings);
  AddReportFlags(*command, "record");
  command->footer(
      "The recording ends at the end of input, or at Ctrl-C (SIGINT) or SIGTERM; the MIDI file is written\n"
      "either way, and the number of note changes is printed. A line without a time stamp (a stray\n"
      "message, a blank line) is skipped with a warning naming its input line; a line with a time stamp\n"
      "that the library refuses ends the recording, and no MIDI file is written; the message names that\n"
      "line. The output is checked before any input is read: a missing or read-only folder, a directory\n"
      "or a FIFO without a reader is refused (exit status 2). When the MIDI file cannot be written at the\n"
      "end, the take is kept as a host log (its name is told) that zelqmidi convert with the same flags\n"
      "turns into the same file (exit status 1).\n\n"
      "Examples:\n"
      "  some-tracker | zelqmidi record -o take.mid\n"
      "  some-tracker | zelqmidi record --tempo 90 --time 3/4 --bends -o waltz.mid\n"
      "  tail -n +8 take.log | zelqmidi record -o again.mid    (a log's lines, handed in live)");
  command->callback([&runner, options] { runner = [options] { return RunRecord(*options); }; });
}
