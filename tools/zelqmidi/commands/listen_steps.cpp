/*
 * Turns an input into analysed steps and passes them on to the line maker. PrepareAnalysis fills
 * the Analysis that HearTake then reads until the input ends, a stop signal comes or something
 * fails. HearTake either hands the resulting lines to the take at once or keeps the steps, which
 * ReplayTake later feeds to a second line maker.
 */
#include "tools/zelqmidi/commands/listen_steps.h"

#include <cmath>
#include <optional>
#include <utility>

#include "tools/zelqmidi/commands/listen_progress.h"
#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/listen/aubio/aubio_messages.h"
#include "tools/zelqmidi/listen/aubio/listen_input.h"
#include "tools/zelqmidi/listen/host_line.h"
#include "tools/zelqmidi/system/stop_signals.h"

namespace {
// The copy of a sound file that came as a stream, in the private directory.
constexpr const char* kPrivateInputName = "input";
// A run killed at once loses at most this much of its take's lines: a second
// of audio, one write of the log a second.
constexpr std::int64_t kFlushSteps = 100;
}  // namespace

// The audio is opened first because the window and the analyser depend on its rate. A failure here
// leaves the recording open, and the caller has to abandon it.
int PrepareAnalysis(const ListenOptions& options, WorkDirectory& directory, Analysis& analysis) {
  std::string error;
  ListenInputRequest request;
  request.name = options.input;
  request.reached = options.input == kStandardInput ? options.input : directory.Reach(options.input);
  request.raw = options.raw;
  if (options.input == kStandardInput) TellWaitingOnTerminal("sound");
  request.rawRateHz = static_cast<unsigned>(options.rawRateHz);
  request.highestToneHz = options.highestHz;
  request.copyPath = directory.Stage(kPrivateInputName);
  // Lets a signal end the wait for a silent stream, which comes back as kStopped.
  request.stopRequested = [] { return StopSignal() != 0; };
  ListenInput input;
  switch (OpenListenInput(request, input, error)) {
    case ListenInputResult::kOpened:
      break;
    case ListenInputResult::kFailed:
      Error("cannot read " + InputLabel(options) + ": " + error);
      return kExitFailure;
    case ListenInputResult::kStopped:
      Error("stopped by signal " + std::to_string(StopSignal()) + " while waiting for " + InputLabel(options));
      return StopExitStatus();
  }
  analysis.audio = std::move(input.audio);
  analysis.inputDescription = input.description;
  const AudioInput& audio = *analysis.audio;
  analysis.windowSamples = options.windowSamples > 0 ? static_cast<unsigned>(options.windowSamples)
                                                     : WindowSamplesFor(audio.analysisRateHz());
  StepGate& gate = analysis.gate;
  gate.minConfidence = options.minConfidence;
  gate.silenceDb = options.silenceDb;
  gate.lowestHz = options.lowestHz;
  gate.highestHz = options.highestHz;
  gate.useConfidence = MethodReportsConfidence(options.method);
  gate.maxGlideCents = options.maxGlideCents;
  const StepAnalyserSettings settings{options.method,      options.onsetMethod,    analysis.windowSamples,
                                      audio.stepSamples(), audio.analysisRateHz(), gate};
  analysis.steps = StepAnalyser::Create(settings, error);
  if (!analysis.steps) {
    Error(error);
    return kExitRefused;
  }
  return kExitSuccess;
}

// A step is one centisecond, so heard.steps serves as the count and as the elapsed time. When
// `failed` is set the recording has already ended, and the caller only returns.
HeardAudio HearTake(const ListenOptions& options, Analysis& analysis, LineMaker& maker, Take& take,
                    std::vector<StepFeatures>* kept) {
  HeardAudio heard;
  Progress progress(analysis.audio->totalCs());
  std::vector<float> step(analysis.audio->stepSamples());
  std::vector<HandedLine> lines;
  // After a stop signal the loop goes on only for audio that asks to be heard whole.
  while (StopSignal() == 0 || analysis.audio->heardWholeAfterStop()) {
    if (analysis.audio->Read(step.data()) == 0) break;
    // Checked after the read, so an input that ends just at the last time a line can carry is not
    // marked too long.
    if (heard.steps > kLastTimeStampCs) {
      heard.tooLong = true;
      break;
    }
    const StepFeatures features = analysis.steps->Analyse(step.data());
    if (std::isfinite(features.levelDb) && features.levelDb > heard.loudestDb) heard.loudestDb = features.levelDb;
    if (features.pitchCents && std::isfinite(features.levelDb)) {
      const int levelDb = RoundLevelDb(features.levelDb);
      // The first pitched step always sets the level: the field starts at 0, which a usual level
      // such as -23 dB would never exceed.
      if (heard.pitchedSteps == 0 || levelDb > heard.loudestPitchedDb) heard.loudestPitchedDb = levelDb;
      ++heard.pitchedSteps;
    }
    maker.Add(features, lines);
    // On a first pass the line maker still gets each step, because its note starts and tuning are
    // read afterwards; only its lines are dropped.
    if (kept != nullptr) {
      kept->push_back(features);
      lines.clear();
    }
    // No AbandonRecording here, as the library has ended the recording itself; the failures after
    // the loop are our own and need it.
    if (!HandLines(take, lines)) {
      progress.Clear();
      heard.failed = true;
      return heard;
    }
    ++heard.steps;
    if (heard.steps % kFlushSteps == 0) take.Flush();
    progress.Update(heard.steps, take.notes());
  }
  progress.Clear();
  if (!analysis.audio->error().empty()) {
    Error(analysis.audio->error());
    AbandonRecording();
    // A take stopped before its first step is not a failure and goes on to be finished.
    heard.failed = true;
  } else if (heard.steps == 0 && StopSignal() == 0) {
    // A header without samples, or a file the decoder could not read at all.
    const std::string decoder = FirstDecoderError();
    Error(InputLabel(options) + " holds no audio" + (decoder.empty() ? "" : " (the decoder says: " + decoder + ")"));
    AbandonRecording();
    heard.failed = true;
  }
  return heard;
}

// HandLines empties the vector after each step, so no line is handed twice.
bool ReplayTake(const std::vector<StepFeatures>& steps, LineMaker& maker, Take& take) {
  std::vector<HandedLine> lines;
  for (const StepFeatures& step : steps) {
    maker.Add(step, lines);
    if (!HandLines(take, lines)) return false;
  }
  return true;
}
