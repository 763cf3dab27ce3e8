#include "tools/zelqmidi/commands/listen_finish.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/kept_take.h"
#include "tools/zelqmidi/common/library_messages.h"
#include "tools/zelqmidi/common/log_header.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/common/step_result.h"
#include "tools/zelqmidi/listen/aubio/aubio_messages.h"
#include "tools/zelqmidi/listen/time_map_file.h"
#include "tools/zelqmidi/picture/piano_roll.h"
#include "tools/zelqmidi/system/stop_signals.h"
#include "zelqmidi/zelqmidi.h"

namespace {

// The take's MIDI file in the private directory, until it is put in place.
constexpr const char* kPrivateMidiName = "take.mid";

// Why a take without notes has none, when it is a level: every step was
// quieter than --silence, or pitched steps were heard, every one quieter
// than the --threshold given. Empty otherwise (without --threshold the
// take's own levels set the gate).
std::string ThresholdHint(const ListenOptions& options, const HeardAudio& heard, int notes) {
  // Every step quieter than --silence: none could hold a tone. Digital
  // silence (no level at all) needs no hint.
  if (notes == 0 && heard.pitchedSteps == 0 && std::isfinite(heard.loudestDb) && heard.loudestDb < options.silenceDb) {
    const int loudestDb = static_cast<int>(std::floor(heard.loudestDb));
    return "no notes: every step lay below --silence " + std::to_string(static_cast<int>(options.silenceDb)) +
           " dB, where a step has no input signal; the loudest was " + std::to_string(loudestDb) +
           " dB, so --silence " + std::to_string(loudestDb) + " or lower hears a tone there";
  }
  const int thresholdDb = options.settings.thresholdDb;
  if (!options.thresholdGiven || notes > 0 || heard.pitchedSteps == 0 || heard.loudestPitchedDb >= thresholdDb) {
    return {};
  }
  return "no notes: all " + std::to_string(heard.pitchedSteps) + " pitched steps lay below --threshold " +
         std::to_string(thresholdDb) + " dB; the loudest was " + std::to_string(heard.loudestPitchedDb) +
         " dB, so --threshold " + std::to_string(heard.loudestPitchedDb) + " or lower takes them as notes";
}

// A take cut short by a signal never replaces an older file: each output
// where one stands goes beside it (take.partial.mid). The names as
// "take.mid, take.log" and "take.partial.mid, take.partial.log".
void DivertCutShortTake(TakeOutputs& outputs, std::string& olderNames, std::string& partialNames) {
  if (StopSignal() == 0) return;
  for (OutputPlace* place : {&outputs.midi, &outputs.log, &outputs.picture, &outputs.timeMap}) {
    const std::string name = place->Label();
    if (place->Name().empty() || !place->DivertCutShortTake()) continue;
    olderNames += (olderNames.empty() ? "" : ", ") + name;
    partialNames += (partialNames.empty() ? "" : ", ") + place->Label();
  }
}

// With --log: the log put in place. On failure the MIDI file is still
// written, and the take's lines are kept elsewhere.
StepResult PutLogInPlace(const ListenOptions& options, LogFile& log, TakeOutputs& outputs) {
  if (options.log.empty()) return {};
  if (!log.PutInPlace()) return StepResult::Fail(outputs.log.Problem());
  SetForcedStopMessage(kForcedStop + outputs.midi.Label() + " is not finished; the lines heard are kept in " +
                       outputs.log.Label() + " for zelqmidi convert");
  return {};
}

// The MIDI file, written into the private directory and copied into place.
StepResult WriteMidiFile(TakeOutputs& outputs, WorkDirectory& directory, const std::string& privateMidi) {
  {
    LibraryMessages library;
    if (StopMidiRecord(privateMidi.c_str()) < 0) {
      return StepResult::Fail(PrivateWriteProblem(directory, library.Last()));
    }
  }
  if (!outputs.midi.CopyFrom(privateMidi)) return StepResult::Fail(outputs.midi.Problem());
  return {};
}

// With --time-map: the audio second of every beat up to `endCs`.
StepResult WriteTimeMap(const ListenOptions& options, const LineMaker& maker, TakeOutputs& outputs,
                        std::int64_t endCs) {
  if (options.timeMap.empty()) return {};
  const double endAudioCs = static_cast<double>(endCs);
  const std::string bytes = IsMidiTimeMapName(options.timeMap)
                                ? TimeMapMidi(maker.clock(), options.settings.tempo, endAudioCs)
                                : TimeMapText(maker.clock(), options.settings.tempo, endAudioCs);
  if (!outputs.timeMap.Write(bytes.data(), bytes.size()) || !outputs.timeMap.Commit()) {
    return StepResult::Fail(outputs.timeMap.Problem());
  }
  return {};
}

// With --trace: the trace, written as the steps were decided, put in place.
StepResult PutTraceInPlace(const ListenOptions& options, TakeOutputs& outputs) {
  if (options.trace.empty() || outputs.trace.Commit()) return {};
  return StepResult::Fail(outputs.trace.Problem());
}

// With --show: the piano roll of the log and the MIDI file.
StepResult WritePicture(const ListenOptions& options, LogFile* log, const std::string& privateMidi,
                        TakeOutputs& outputs) {
  if (!options.show) return {};
  const PianoRollFiles files{log->PrivatePath(), privateMidi, outputs.log.Label(), outputs.midi.Label()};
  return WritePianoRoll(files, outputs.picture, options.settings, true);
}

// The exit status of a finishing step: a failure is told here, once.
bool Told(const StepResult& result) {
  if (result.Done()) return false;
  Error(result.Why());
  return true;
}

// The warnings of a take written whole, and its summary line.
void ReportTake(const ListenOptions& options, const HeardAudio& heard, const Take& take, const LogFile* log,
                const TakeOutputs& outputs, const TakeBeat& beat, std::int64_t endCs, const std::string& olderNames,
                const std::string& partialNames) {
  const std::string audioTime = FormatTimeStamp(endCs);
  if (StopSignal() != 0) {
    Warning("stopped by signal " + std::to_string(StopSignal()) + " after " + audioTime +
            " of audio; all of it is recorded" +
            (olderNames.empty() ? std::string()
                                : " (in " + partialNames + ": the older " + olderNames + " stand as they were)"));
  }
  if (const std::string decoder = FirstDecoderError(); !decoder.empty()) {
    Warning(InputLabel(options) + " is damaged: the decoder says \"" + decoder + "\"; what it could decode was heard");
  }
  if (std::string hint = ThresholdHint(options, heard, take.notes()); !hint.empty()) Warning(hint);
  Summary((options.input == kStandardInput ? std::string("standard input") : options.input) + " -> " +
          outputs.midi.Label() + (log != nullptr ? ", " + outputs.log.Label() : std::string()) + " (" +
          std::to_string(take.notes()) + " note" + (take.notes() == 1 ? "" : "s") + " in " + audioTime + " of audio" +
          (beat.found ? ", tempo " + std::to_string(options.settings.tempo) + " found" : "") + ")");
}

}  // namespace

int FinishTake(const ListenOptions& options, const HeardAudio& heard, LineMaker& maker, Take& take,
               std::unique_ptr<LogFile> log, TakeOutputs& outputs, WorkDirectory& directory, const TakeBeat& beat) {
  if (heard.tooLong) Error("the input is longer than 24 hours; only the first 24 hours were analysed");
  const std::int64_t endCs = heard.steps > kLastTimeStampCs ? kLastTimeStampCs : heard.steps;
  std::vector<HandedLine> lines;
  maker.Finish(endCs, lines);
  if (!HandLines(take, lines)) return kExitFailure;
  std::string olderNames;
  std::string partialNames;
  DivertCutShortTake(outputs, olderNames, partialNames);
  const bool logFailed = Told(PutLogInPlace(options, *log, outputs));
  const std::string privateMidi = directory.Stage(kPrivateMidiName);
  const bool midiFailed = Told(WriteMidiFile(outputs, directory, privateMidi));
  if (logFailed || midiFailed) {
    // The whole take is in its log: where it is not at --log, it is kept as a log of its own.
    if (options.log.empty() || logFailed) {
      KeepTakeAsLog(outputs.midi, directory, *log,
                    beat.found ? "the same flags and --tempo " + std::to_string(options.settings.tempo)
                               : "the same flags");
    } else {
      Error("the lines heard are kept in " + outputs.log.Label() + " for zelqmidi convert");
    }
    if (!midiFailed) Summary(InputLabel(options) + " -> " + outputs.midi.Label());
    return kExitFailure;
  }
  if (Told(WriteTimeMap(options, maker, outputs, endCs)) || Told(PutTraceInPlace(options, outputs))) {
    return kExitFailure;
  }
  SetForcedStopMessage(options.show ? kForcedStop + outputs.picture.Label() + " is incomplete" : "");
  if (Told(WritePicture(options, log.get(), privateMidi, outputs))) return kExitFailure;
  ReportTake(options, heard, take, options.log.empty() ? nullptr : log.get(), outputs, beat, endCs, olderNames,
             partialNames);
  return StopSignal() != 0 ? StopExitStatus() : kExitSuccess;
}
