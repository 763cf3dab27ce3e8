#include "tools/zelqmidi/commands/listen_take.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log/note_names.h"
#include "tools/zelqmidi/commands/listen_finish.h"
#include "tools/zelqmidi/commands/listen_header.h"
#include "tools/zelqmidi/commands/listen_recording.h"
#include "tools/zelqmidi/commands/listen_steps.h"
#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/library_messages.h"
#include "tools/zelqmidi/common/log_header.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/common/step_result.h"
#include "tools/zelqmidi/listen/beat_finder.h"
#include "tools/zelqmidi/listen/step_trace.h"
#include "tools/zelqmidi/system/stop_signals.h"
#include "zelqmidi/zelqmidi.h"

namespace {

// The take's log in the private directory, until it is put in place.
constexpr const char* kPrivateLogName = "take.log";

// The log with its header and start-of-log line, written into the private
// directory: with --log put in place at the end (or, on standard output or a
// FIFO, written as the lines come); without, kept only when the MIDI file
// cannot be written, so that the take is never lost.
StepResult OpenTakeLog(const ListenOptions& options, const Analysis& analysis, const TakeBeat& beat, int lookAheadSteps,
                       WorkDirectory& directory, OutputPlace& place, std::unique_ptr<LogFile>& log) {
  Made<std::unique_ptr<LogFile>> created = LogFile::Create(directory.Stage(kPrivateLogName),
                                                           options.log.empty() ? nullptr : &place);
  if (!created.Done()) {
    return StepResult::Fail(TemporaryFolderProblem(directory, "cannot keep the log in the temporary folder (" +
                                                                  created.Why() + ")"));
  }
  log = created.Take();
  for (const std::string& line :
       HeaderLines(options, *analysis.audio, analysis.inputDescription, analysis.windowSamples,
                   analysis.gate.useConfidence, beat, lookAheadSteps)) {
    log->WriteLine(line);
  }
  log->WriteLine(FormatStartOfLogLine());
  return {};
}

// A file's beat from a first pass over the whole take (whose steps are
// kept in `steps`), or a live take's clock that aligns its first note.
TakeBeat FindTakeBeat(const ListenOptions& options, const std::vector<double>& startsCs, bool live) {
  TakeBeat beat;
  const RecordingSettings& s = options.settings;
  beat.tempo = s.tempo;
  if (!options.align) return beat;
  if (live) {
    // Heard once: the tempo given (or the default), a beat on the first note
    // and, with --follow, each note correcting the clock after it.
    beat.follows = options.follow.value_or(false);
    beat.clock = BeatClock::AlignedAtFirstNote(kCsPerMinute / s.tempo, beat.follows);
    return beat;
  }
  // Following is the default where the tempo is found: a player without a
  // click drifts (a human's tempo .901 steady, .927 followed; rubato .818
  // and .922), while a steady take loses little (.934 and .932). With
  // --tempo, a click's take keeps the steady grid it was played to (.937
  // steady, .934 followed).
  beat.follows = options.follow.value_or(!options.tempoGiven);
  const FoundBeat found = FindBeat(startsCs, options.tempoGiven ? std::optional<int>(s.tempo) : std::nullopt,
                                   beat.follows, s.tempo);
  beat.found = !options.tempoGiven;
  beat.confidence = found.confidence;
  beat.tempo = found.tempo;
  beat.clock = BeatClock(found.beatsAudioCs, kCsPerMinute / found.tempo);
  return beat;
}

// Opens the library's recording with the take's settings.
StepResult StartRecording(const ListenOptions& options, WorkDirectory& directory) {
  ApplySettings(options.settings);
  LibraryMessages library;
  if (StartMidiRecord() == 1) return {};
  return StepResult::Fail(TemporaryFolderProblem(directory, LowerFirst(library.Last())));
}

LibraryView ViewOf(const RecordingSettings& settings) {
  return LibraryView{settings.tempo, settings.toleranceCents, settings.thresholdDb,
                     std::max(0, FindNoteIndex(settings.lowest.c_str(), settings.lowest.size()))};
}

LevelGate LevelsOf(const ListenOptions& options) {
  const RecordingSettings& s = options.settings;
  return LevelGate(options.thresholdGiven ? std::optional<double>(s.thresholdDb) : std::nullopt, s.thresholdDb);
}

// What a file's first pass measures of the whole take.
struct TakeMeasures {
  std::vector<double> startsCs;  // where its notes begin
  int tuningCents = 0;
  NoteTrackerSettings tracking;  // as its notes settle
};

// A file's first pass: the whole take heard, its steps kept, and what it
// measures; false when it failed (told).
bool HearFirstPass(const ListenOptions& options, Analysis& analysis, std::vector<StepFeatures>& steps,
                   HeardAudio& heard, TakeMeasures& measures) {
  LineMaker finder(NoteTrackerSettings{}, LevelsOf(options), ViewOf(options.settings));
  Take none(nullptr);
  heard = HearTake(options, analysis, finder, none, &steps);
  if (heard.failed) return false;
  std::vector<HandedLine> unused;
  finder.Finish(heard.steps, unused);
  measures.startsCs = finder.startsCs();
  measures.tuningCents = finder.tuningCents();
  measures.tracking = SettingsFor(finder.settling());
  return true;
}

// The recording was opened at the tempo of the command line: at another
// tempo found it opens again, empty.
StepResult ReopenAtTempo(ListenOptions& options, int tempo, WorkDirectory& directory) {
  if (tempo == options.settings.tempo) return {};
  AbandonRecording();
  options.settings.tempo = tempo;
  return StartRecording(options, directory);
}

// With --trace: every step the line maker decides, a line in the trace.
std::unique_ptr<StepTraceWriter> OpenTrace(const ListenOptions& options, TakeOutputs& outputs) {
  if (options.trace.empty()) return nullptr;
  auto trace = std::make_unique<StepTraceWriter>([&outputs](const std::string& line) {
    outputs.trace.Write(line.data(), line.size());
  });
  trace->WriteHeader(InputLabel(options));
  return trace;
}

}  // namespace

int RecordTake(ListenOptions options, TakeOutputs& outputs) {
  Made<std::unique_ptr<WorkDirectory>> entered = WorkDirectory::Enter();
  if (!entered.Done()) {
    Error(entered.Why());
    return kExitFailure;
  }
  const std::unique_ptr<WorkDirectory> directory = entered.Take();
  // The recording is open before the input is read: a stream's first bytes
  // may be long in coming (a microphone), and the take starts with them.
  if (const StepResult started = StartRecording(options, *directory); !started.Done()) {
    Error(started.Why());
    return kExitFailure;
  }
  Analysis analysis;
  if (const int failed = PrepareAnalysis(options, *directory, analysis); failed != kExitSuccess) {
    AbandonRecording();
    return failed;
  }
  // A file is heard twice: the first pass finds the beat from where the
  // notes begin, the second stamps the lines by it. A live input's length
  // is unknown and its lines are handed as they come.
  const bool live = analysis.audio->totalCs() <= 0;
  const bool firstPass = !live && options.align;
  std::vector<StepFeatures> steps;
  HeardAudio heard;
  TakeMeasures measures;
  if (firstPass && !HearFirstPass(options, analysis, steps, heard, measures)) return kExitFailure;
  const TakeBeat beat = FindTakeBeat(options, measures.startsCs, live);
  if (const StepResult reopened = ReopenAtTempo(options, beat.tempo, *directory); !reopened.Done()) {
    Error(reopened.Why());
    return kExitFailure;
  }
  std::unique_ptr<LogFile> log;
  // A file is decided as its notes settle; live input, whose latency the
  // look-ahead sets, with the defaults.
  const NoteTrackerSettings& tracking = measures.tracking;
  if (const StepResult opened = OpenTakeLog(options, analysis, beat, tracking.lookAheadSteps, *directory, outputs.log,
                                            log);
      !opened.Done()) {
    Error(opened.Why());
    AbandonRecording();
    return kExitFailure;
  }
  // The log is private until the end: a forced stop leaves no half of it.
  if (!options.log.empty()) {
    SetForcedStopMessage(kForcedStop + "the take is abandoned; " + outputs.log.Label() + " is not written");
  }
  LineMaker maker(tracking, LevelsOf(options), ViewOf(options.settings), beat.clock);
  const std::unique_ptr<StepTraceWriter> trace = OpenTrace(options, outputs);
  maker.TraceTo(trace.get());
  // A file's notes are all named in the tuning heard over the whole take.
  if (firstPass) maker.KeepTuning(measures.tuningCents);
  Take take(log.get());
  if (firstPass) {
    if (!ReplayTake(steps, maker, take)) return kExitFailure;
  } else {
    heard = HearTake(options, analysis, maker, take);
    if (heard.failed) return kExitFailure;
  }
  if (beat.found) {
    Detail("tempo " + std::to_string(options.settings.tempo) + " found, confidence " +
           std::to_string(beat.confidence).substr(0, 4) + "; " + BeatLine(options, beat));
  }
  return FinishTake(options, heard, maker, take, std::move(log), outputs, *directory, beat);
}
