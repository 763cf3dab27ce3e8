// zelqmidi listen: hears a sound, writes the host's lines for it and records
// them into a MIDI file, as a pitch-tracking host would. Built into the
// program zelqmidi-listen only (see listen_launcher.h).
#include "tools/zelqmidi/commands/commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/note_names.h"
#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/file_identity.h"
#include "tools/zelqmidi/common/library_messages.h"
#include "tools/zelqmidi/common/log_file.h"
#include "tools/zelqmidi/common/log_header.h"
#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/common/settings_flags.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "tools/zelqmidi/listen/aubio/aubio_messages.h"
#include "tools/zelqmidi/listen/aubio/listen_input.h"
#include "tools/zelqmidi/listen/aubio/sound_file_source.h"
#include "tools/zelqmidi/listen/aubio/step_analyser.h"
#include "tools/zelqmidi/listen/beat_clock.h"
#include "tools/zelqmidi/listen/beat_finder.h"
#include "tools/zelqmidi/listen/host_line.h"
#include "tools/zelqmidi/listen/line_maker.h"
#include "tools/zelqmidi/listen/raw_pcm_input.h"
#include "tools/zelqmidi/listen/step_gate.h"
#include "tools/zelqmidi/listen/time_map_file.h"
#include "tools/zelqmidi/picture/piano_roll.h"
#include "tools/zelqmidi/system/file_kinds.h"
#include "tools/zelqmidi/system/stop_signals.h"
#include "tools/zelqmidi/system/system_file.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr const char* kStandardInput = "-";
constexpr const char* kMethods[] = {"yin", "yinfast", "yinfft", "mcomb", "fcomb", "schmitt", "specacf"};
constexpr const char* kOnsetMethods[] = {"specflux", "hfc",      "energy", "complex", "phase",
                                         "wphase",   "specdiff", "kl",     "mkl"};
constexpr int kLowestWindowSamples = 64;
constexpr int kHighestWindowSamples = 65536;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// The take's files in the private directory, until they are put in place,
// and the copy of a sound file that came as a stream.
constexpr const char* kPrivateLogName = "take.log";
constexpr const char* kPrivateMidiName = "take.mid";
constexpr const char* kPrivateInputName = "input";
constexpr double kCsPerMinute = 6000.0;

struct ListenOptions {
  RecordingSettings settings;
  std::string input;
  std::string output;
  std::string log;
  int rawRateHz = kDefaultRawRateHz;
  bool raw = false;  // --raw or --rate: standard input is raw PCM
  std::string method = kDefaultPitchMethod;
  std::string onsetMethod = kDefaultOnsetMethod;
  bool thresholdGiven = false;  // --threshold: a fixed gate on the raw level instead of the take's own
  int windowSamples = 0;        // 0: WindowSamplesFor the analysis rate
  double minConfidence = kDefaultMinConfidence;
  double silenceDb = kDefaultSilenceDb;
  double lowestHz = kDefaultLowestHz;
  double highestHz = kDefaultHighestHz;
  // Off unless asked for: the note tracker starts a note only on a pitch that
  // holds, and the readings of a glide date the note that follows it.
  double maxGlideCents = 0.0;
  bool show = false;           // --show: a piano roll of the log and the MIDI file beside the MIDI file
  bool tempoGiven = false;     // --tempo: the file's tempo; else a file's own is found
  bool align = true;           // off with --no-align: the grid from the first sample
  std::optional<bool> follow;  // --follow, --no-follow; else on for a file whose tempo is found
  std::string timeMap;         // --time-map: the audio second of every beat
};

// How the host's clock runs for one take, once the beat is known.
struct TakeBeat {
  BeatClock clock;
  bool found = false;  // a first pass over the whole take found it
  double confidence = 0.0;
  bool follows = false;
  int tempo = 0;  // the file's
};

void Complain(const std::string& text) { Error(text); }

// How messages name the input.
std::string InputLabel(const ListenOptions& options) {
  return options.input == kStandardInput ? std::string("standard input") : options.input;
}

// A decimal number flag within a closed range.
CLI::Validator NumberCheck(double lowest, double highest, const char* accepted) {
  return CLI::Validator(
      [lowest, highest, accepted](std::string& text) {
        char* end = nullptr;
        double value = std::strtod(text.c_str(), &end);
        if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(value) || value < lowest ||
            value > highest) {
          return std::string("takes ") + accepted + ", not \"" + text + "\"";
        }
        return std::string();
      },
      "");
}

// "beat: tempo 97 found (confidence 0.91), time 0 at -0.215 s, follows the player"
std::string BeatLine(const ListenOptions& options, const TakeBeat& beat) {
  char text[160];
  if (beat.clock.IsIdentity() && !beat.clock.waitsForFirstNote()) {
    return "beat: tempo " + std::to_string(options.settings.tempo) + ", time 0 at the first sample";
  }
  if (beat.clock.waitsForFirstNote()) {
    return "beat: tempo " + std::to_string(options.settings.tempo) + ", a beat on the first note" +
           (beat.follows ? ", follows the player" : "");
  }
  std::snprintf(text, sizeof text, "beat: tempo %d %s, time 0 at %.3f s, %s", options.settings.tempo,
                beat.found ? ("found (confidence " + std::to_string(beat.confidence).substr(0, 4) + ")").c_str()
                           : "given",
                beat.clock.originCs() / 100.0, beat.follows ? "follows the player" : "steady");
  return text;
}

std::vector<std::string> HeaderLines(const ListenOptions& options, const AudioInput& audio,
                                     const std::string& inputDescription, unsigned windowSamples, bool gateByConfidence,
                                     const TakeBeat& beat) {
  const RecordingSettings& s = options.settings;
  char text[256];
  std::vector<std::string> lines;
  lines.push_back(std::string("zelqmidi listen ") + ZELQMIDI_VERSION + ": pitch log of a sound");
  std::string rates = std::to_string(audio.sourceRateHz()) + " Hz";
  if (audio.analysisRateHz() != audio.sourceRateHz()) {
    rates += ", resampled to " + std::to_string(audio.analysisRateHz()) + " Hz";
  }
  std::string source = inputDescription;
  // A long name is cut, never the rates behind it.
  const std::string prefix = "input: ";
  const std::string suffix = " (" + rates + ")";
  const std::size_t room = kHeaderLineRoom - prefix.size() - suffix.size();
  if (source.size() > room) source = "..." + source.substr(source.size() - (room - 3));
  lines.push_back(prefix + source + suffix);
  lines.push_back("analysed: " + UtcNow() + "; " + BeatLine(options, beat));
  std::snprintf(text, sizeof text,
                "method: %s, window %u samples, step %zu samples (10 ms), onsets by %s, look-ahead %d ms",
                options.method.c_str(), windowSamples, audio.stepSamples(), options.onsetMethod.c_str(),
                kLookAheadSteps * 10);
  lines.push_back(text);
  char confidence[32] = "no confidence gate";
  if (gateByConfidence) std::snprintf(confidence, sizeof confidence, "confidence %.2f", options.minConfidence);
  char glide[48] = "no glide gate";
  if (options.maxGlideCents > 0) std::snprintf(glide, sizeof glide, "glides of %g cents a step", options.maxGlideCents);
  char levels[48] = "levels by the take";
  if (options.thresholdGiven) std::snprintf(levels, sizeof levels, "levels from %d dB", s.thresholdDb);
  std::snprintf(text, sizeof text, "gates: %s, silence below %g dB, tones %g to %g Hz, %s, %s", confidence,
                options.silenceDb, options.lowestHz, options.highestHz, glide, levels);
  lines.push_back(text);
  lines.push_back(SettingsLine(s));
  for (std::string& line : lines) line = FitHeaderLine(line);
  return lines;
}

// One recording: every line goes to the library and, with --log, into the
// log file, in the same order, so the log converts to the same notes.
class Take {
 public:
  explicit Take(LogFile* log) : m_log(log) {}

  // False when the library failed; it has shown why and ended the recording.
  bool Hand(const std::string& line, bool startsNote) {
    if (m_log != nullptr) m_log->WriteLine(line);
    const int result = RecordMidiEvent(line.c_str());
    if (result < 0) return false;
    // An event was written for the line handed in before this one: a note
    // when that line starts one, else a silence.
    if (result == 1 && m_previousWasNote) ++m_notes;
    m_previousWasNote = startsNote;
    return true;
  }
  int notes() const { return m_notes; }

 private:
  LogFile* m_log;  // null without --log
  bool m_previousWasNote = false;
  int m_notes = 0;
};

// Elapsed audio time and notes so far, on one line of a terminal: "00:00:12
// of 00:01:30 (13%)" for a file, whose length is known, "00:00:12 of audio"
// for a stream.
class Progress {
 public:
  explicit Progress(std::int64_t totalCs)
      : m_shown(IsTerminal(StandardStream::kError) && CurrentVerbosity() != Verbosity::kQuiet), m_totalCs(totalCs) {}
  void Update(std::int64_t centiseconds, int notes, bool force = false) {
    if (!m_shown) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - m_last < kProgressInterval) return;
    m_last = now;
    std::string total = "of audio";
    if (m_totalCs > 0) {
      const long long percent = std::min<long long>(100, centiseconds * 100 / m_totalCs);
      total = "of " + FormatTimeStamp(m_totalCs).substr(0, 8) + " (" + std::to_string(percent) + "%)";
    }
    std::fprintf(stderr, "\rlistening: %s %s, %d note%s\033[K", FormatTimeStamp(centiseconds).substr(0, 8).c_str(),
                 total.c_str(), notes, notes == 1 ? "" : "s");
    std::fflush(stderr);
    m_drawn = true;
  }
  void Clear() {
    if (!m_drawn) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_drawn = false;
  }

 private:
  bool m_shown;
  std::int64_t m_totalCs;  // 0 or less: unknown
  bool m_drawn = false;
  std::chrono::steady_clock::time_point m_last{};
};

// Ends the open recording without a file and without the library's message,
// after a failure of our own has been told.
void AbandonRecording() {
  SetWarningHandler([](const char*, const char*) {});
  StopMidiRecord(nullptr);
  SetWarningHandler(nullptr);
}

// A file the take reads or writes, as a message names it ("-o take.mid").
struct TakeFile {
  std::string label;
  std::string key;  // FileKeys: empty for an input that cannot be written over
};

// Refuses, before anything is written, files that would destroy each other:
// an output that is the input (the take would overwrite what it hears), or
// two outputs that are one file (one would be lost).
bool CheckTakeFiles(const ListenOptions& options) {
  FileKeys keys;
  std::vector<TakeFile> written;
  written.push_back({"-o " + options.output, keys.KeyOf(options.output)});
  if (!options.log.empty()) written.push_back({"--log " + options.log, keys.KeyOf(options.log)});
  if (options.show) {
    const std::string picture = PictureNameFor(options.output);
    written.push_back({"the picture " + picture + " of --show", keys.KeyOf(picture)});
  }
  if (!options.timeMap.empty()) written.push_back({"--time-map " + options.timeMap, keys.KeyOf(options.timeMap)});
  const TakeFile input{options.input == kStandardInput ? std::string("standard input") : "the input " + options.input,
                       keys.InputKeyOf(options.input)};
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (!input.key.empty() && written[i].key == input.key) {
      Complain(written[i].label + " and " + input.label + " name the same file");
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (written[i].key == written[j].key) {
        Complain(written[i].label + " and " + written[j].label + " name the same file");
        return false;
      }
    }
  }
  return true;
}

// The analysis of one take: the audio in steps, the detector, and the gate
// that tells a tone from no input signal.
struct Analysis {
  std::unique_ptr<AudioInput> audio;
  std::string inputDescription;  // what the log's header calls the input
  std::unique_ptr<StepAnalyser> steps;
  StepGate gate;
  unsigned windowSamples = 0;
};

// The files a take writes, prepared before a sound is heard.
struct TakeOutputs {
  OutputPlace midi;
  OutputPlace log;      // with --log
  OutputPlace picture;  // with --show
  OutputPlace timeMap;  // with --time-map
};

// Refuses a command line that cannot give a take, or whose files cannot be
// written, before a sound is heard: 2, or 0 when the take can go ahead.
int CheckCommandLine(const ListenOptions& options, const CLI::App& command, TakeOutputs& outputs) {
  if (!ValidateSettings(options.settings)) return kExitRefused;
  if (options.lowestHz >= options.highestHz) {
    Complain("--min-freq must lie below --max-freq");
    return kExitRefused;
  }
  if (command.count("--log") > 0 && options.log.empty()) {
    Complain("--log: the output name is empty");
    return kExitRefused;
  }
  if (command.count("--time-map") > 0 && options.timeMap.empty()) {
    Complain("--time-map: the output name is empty");
    return kExitRefused;
  }
  if (options.show && IsStandardOutputName(options.output)) {
    Complain("--show draws the picture beside the MIDI file, and standard output has no place beside it");
    return kExitRefused;
  }
  if (!CheckTakeFiles(options)) return kExitRefused;
  struct Named {
    OutputPlace* place;
    const std::string name;
    OutputContent content = OutputContent::kText;
  };
  std::vector<Named> named{{&outputs.midi, options.output, OutputContent::kMidi}};
  if (!options.log.empty()) named.push_back({&outputs.log, options.log});
  if (options.show) named.push_back({&outputs.picture, PictureNameFor(options.output)});
  if (!options.timeMap.empty()) named.push_back({&outputs.timeMap, options.timeMap});
  for (const Named& output : named) {
    if (!output.place->Prepare(output.name, output.content)) {
      Complain(output.place->Problem());
      return kExitRefused;
    }
    if (output.place->IsStandardOutput()) SendSummariesToStandardError();
  }
  return kExitSuccess;
}

// Opens the input and sets up the detector and the gate for it; 0, or the
// exit status of a failure that has been told.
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
  request.stopRequested = [] { return StopSignal() != 0; };
  ListenInput input;
  switch (OpenListenInput(request, input, error)) {
    case ListenInputResult::kOpened:
      break;
    case ListenInputResult::kFailed:
      Complain("cannot read " + InputLabel(options) + ": " + error);
      return kExitFailure;
    case ListenInputResult::kStopped:
      Complain("stopped by signal " + std::to_string(StopSignal()) + " while waiting for " + InputLabel(options));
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
    Complain(error);
    return kExitRefused;
  }
  return kExitSuccess;
}

// With --log: the log with its header and start-of-log line, written into
// the private directory and put in place at the end (or, on standard output
// or a FIFO, written as the lines come). False when it cannot be created
// (told); true and no log without --log.
bool OpenTakeLog(const ListenOptions& options, const Analysis& analysis, const TakeBeat& beat, WorkDirectory& directory,
                 OutputPlace& place, std::unique_ptr<LogFile>& log) {
  if (options.log.empty()) return true;
  Made<std::unique_ptr<LogFile>> created = LogFile::Create(directory.Stage(kPrivateLogName), &place);
  if (!created.Done()) {
    Complain(TemporaryFolderProblem(directory, "cannot keep the log in the temporary folder (" + created.Why() + ")"));
    return false;
  }
  log = created.Take();
  for (const std::string& line : HeaderLines(options, *analysis.audio, analysis.inputDescription,
                                             analysis.windowSamples, analysis.gate.useConfidence, beat)) {
    log->WriteLine(line);
  }
  log->WriteLine(FormatStartOfLogLine());
  return true;
}

// What the take heard: its steps (one a centisecond) and whether the input
// ran past the last time a host line can carry.
struct HeardAudio {
  std::int64_t steps = 0;
  bool tooLong = false;
  bool failed = false;         // the library or the input failed; told, the recording ended
  long long pitchedSteps = 0;  // steps the gate heard a tone in
  int loudestPitchedDb = 0;    // the loudest of them, as a line would carry it raw
};

// Hands the lines that are due to the library and the log; false when the
// library failed.
bool HandLines(Take& take, std::vector<HandedLine>& lines) {
  for (const HandedLine& line : lines) {
    if (!take.Hand(line.text, line.startsNote)) return false;
  }
  lines.clear();
  return true;
}

// Hears the input until its end or a stop signal; the line maker turns the
// steps into host lines, handed to the library and the log as they are due.
// With `kept` (a first pass) the steps are kept instead and no line is handed.
HeardAudio HearTake(const ListenOptions& options, Analysis& analysis, LineMaker& maker, Take& take,
                    std::vector<StepFeatures>* kept = nullptr) {
  HeardAudio heard;
  Progress progress(analysis.audio->totalCs());
  std::vector<float> step(analysis.audio->stepSamples());
  std::vector<HandedLine> lines;
  while (StopSignal() == 0 || analysis.audio->heardWholeAfterStop()) {
    if (analysis.audio->Read(step.data()) == 0) break;
    if (heard.steps > kLastTimeStampCs) {
      heard.tooLong = true;
      break;
    }
    const StepFeatures features = analysis.steps->Analyse(step.data());
    if (features.pitchCents && std::isfinite(features.levelDb)) {
      const int levelDb = RoundLevelDb(features.levelDb);
      if (heard.pitchedSteps == 0 || levelDb > heard.loudestPitchedDb) heard.loudestPitchedDb = levelDb;
      ++heard.pitchedSteps;
    }
    maker.Add(features, lines);
    if (kept != nullptr) {
      kept->push_back(features);
      lines.clear();
    }
    if (!HandLines(take, lines)) {
      progress.Clear();
      heard.failed = true;
      return heard;
    }
    ++heard.steps;
    progress.Update(heard.steps, take.notes());
  }
  progress.Clear();
  if (!analysis.audio->error().empty()) {
    Complain(analysis.audio->error());
    AbandonRecording();
    heard.failed = true;
  } else if (heard.steps == 0 && StopSignal() == 0) {
    // A header without samples, or a file the decoder could not read at all.
    const std::string decoder = FirstDecoderError();
    Complain(InputLabel(options) + " holds no audio" + (decoder.empty() ? "" : " (the decoder says: " + decoder + ")"));
    AbandonRecording();
    heard.failed = true;
  }
  return heard;
}

// The second pass of a file: the steps kept by the first, through the
// clock the first pass found; false when the library failed.
bool ReplayTake(const std::vector<StepFeatures>& steps, LineMaker& maker, Take& take) {
  std::vector<HandedLine> lines;
  for (const StepFeatures& step : steps) {
    maker.Add(step, lines);
    if (!HandLines(take, lines)) return false;
  }
  return true;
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
  // click drifts (a human's tempo .899 steady, .921 followed; rubato .802
  // and .911), while a steady take loses little (.930 and .928). With
  // --tempo, a click's take keeps the steady grid it was played to (.940
  // steady, .935 followed).
  beat.follows = options.follow.value_or(!options.tempoGiven);
  const FoundBeat found = FindBeat(startsCs, options.tempoGiven ? std::optional<int>(s.tempo) : std::nullopt,
                                   beat.follows, s.tempo);
  beat.found = !options.tempoGiven;
  beat.confidence = found.confidence;
  beat.tempo = found.tempo;
  beat.clock = BeatClock(found.beatsAudioCs, kCsPerMinute / found.tempo);
  return beat;
}

const std::string kForcedStop = "zelqmidi listen: stopped at once by a second signal; ";

// Why a take without notes has none, when it is the threshold: pitched
// steps were heard, every one quieter than the --threshold given. Empty
// otherwise (without --threshold the take's own levels set the gate).
std::string ThresholdHint(const ListenOptions& options, const HeardAudio& heard, int notes) {
  const int thresholdDb = options.settings.thresholdDb;
  if (!options.thresholdGiven || notes > 0 || heard.pitchedSteps == 0 || heard.loudestPitchedDb >= thresholdDb) {
    return {};
  }
  return "no notes: all " + std::to_string(heard.pitchedSteps) + " pitched steps lay below --threshold " +
         std::to_string(thresholdDb) + " dB; the loudest was " + std::to_string(heard.loudestPitchedDb) +
         " dB, so --threshold " + std::to_string(heard.loudestPitchedDb) + " or lower takes them as notes";
}

// Ends the take: the end-of-log line, the log put in place, the MIDI file
// written and, with --show, its picture; then the summary line.
int FinishTake(const ListenOptions& options, const HeardAudio& heard, LineMaker& maker, Take& take,
               std::unique_ptr<LogFile> log, TakeOutputs& outputs, WorkDirectory& directory, const TakeBeat& beat) {
  if (heard.tooLong) Complain("the input is longer than 24 hours; only the first 24 hours were analysed");
  const std::int64_t endCs = heard.steps > kLastTimeStampCs ? kLastTimeStampCs : heard.steps;
  std::vector<HandedLine> lines;
  maker.Finish(endCs, lines);
  if (!HandLines(take, lines)) return kExitFailure;
  if (log != nullptr) {
    if (!log->PutInPlace()) {
      Complain(outputs.log.Problem());
      AbandonRecording();
      return kExitFailure;
    }
    SetForcedStopMessage(kForcedStop + outputs.midi.Label() + " is not finished; the lines heard are kept in " +
                         outputs.log.Label() + " for zelqmidi convert");
  }
  const std::string privateMidi = directory.Stage(kPrivateMidiName);
  std::string failure;
  {
    LibraryMessages library;
    if (StopMidiRecord(privateMidi.c_str()) < 0) {
      failure = TemporaryFolderProblem(directory, "cannot write into the temporary folder " + TemporaryFolder() +
                                                      " ($TMPDIR) (" + LowerFirst(library.Last()) + ")");
    }
  }
  if (failure.empty() && !outputs.midi.CopyFrom(privateMidi)) failure = outputs.midi.Problem();
  if (!failure.empty()) {
    Complain(failure);
    // The whole take is in the log: keep it.
    if (log != nullptr) Complain("the lines heard are kept in " + outputs.log.Label() + " for zelqmidi convert");
    return kExitFailure;
  }
  if (!options.timeMap.empty()) {
    const double endAudioCs = static_cast<double>(endCs);
    const std::string bytes = IsMidiTimeMapName(options.timeMap)
                                  ? TimeMapMidi(maker.clock(), options.settings.tempo, endAudioCs)
                                  : TimeMapText(maker.clock(), options.settings.tempo, endAudioCs);
    if (!outputs.timeMap.Write(bytes.data(), bytes.size()) || !outputs.timeMap.Commit()) {
      Complain(outputs.timeMap.Problem());
      return kExitFailure;
    }
  }
  SetForcedStopMessage(options.show ? kForcedStop + outputs.picture.Label() + " is incomplete" : "");

  if (options.show) {
    const PianoRollFiles files{log->PrivatePath(), privateMidi, outputs.log.Label(), outputs.midi.Label()};
    if (const StepResult drawn = WritePianoRoll(files, outputs.picture, options.settings, true); !drawn.Done()) {
      Complain(drawn.Why());
      return kExitFailure;
    }
  }
  const std::string audioTime = FormatTimeStamp(endCs);
  if (StopSignal() != 0) {
    Warning("stopped by signal " + std::to_string(StopSignal()) + " after " + audioTime +
            " of audio; all of it is recorded");
  }
  if (const std::string decoder = FirstDecoderError(); !decoder.empty()) {
    Warning(InputLabel(options) + " is damaged: the decoder says \"" + decoder + "\"; what it could decode was heard");
  }
  if (std::string hint = ThresholdHint(options, heard, take.notes()); !hint.empty()) Warning(hint);
  Summary((options.input == kStandardInput ? std::string("standard input") : options.input) + " -> " +
          outputs.midi.Label() + (log != nullptr ? ", " + outputs.log.Label() : std::string()) + " (" +
          std::to_string(take.notes()) + " note" + (take.notes() == 1 ? "" : "s") + " in " + audioTime + " of audio" +
          (beat.found ? ", tempo " + std::to_string(options.settings.tempo) + " found" : "") + ")");
  return kExitSuccess;
}

// Nothing of a failed take is left behind: the log and the MIDI file are
// written into the private directory, and reach their names only whole.
int RunListen(const ListenOptions& given, const CLI::App& command) {
  ListenOptions options = given;  // the tempo found becomes the take's
  TakeOutputs outputs;
  if (const int refused = CheckCommandLine(options, command, outputs); refused != kExitSuccess) return refused;
  Detail(SettingsLine(options.settings));
  InstallStopHandlers();
  // A second signal ends the process at once; it says what is lost.
  SetForcedStopMessage(kForcedStop + "the take is abandoned");

  Made<std::unique_ptr<WorkDirectory>> entered = WorkDirectory::Enter();
  if (!entered.Done()) {
    Complain(entered.Why());
    return kExitFailure;
  }
  const std::unique_ptr<WorkDirectory> directory = entered.Take();
  // The recording is open before the input is read: a stream's first bytes
  // may be long in coming (a microphone), and the take starts with them.
  ApplySettings(options.settings);
  {
    LibraryMessages library;
    if (StartMidiRecord() != 1) {
      Complain(TemporaryFolderProblem(*directory, LowerFirst(library.Last())));
      return kExitFailure;
    }
  }
  Analysis analysis;
  if (const int failed = PrepareAnalysis(options, *directory, analysis); failed != kExitSuccess) {
    AbandonRecording();
    return failed;
  }
  const RecordingSettings& s = options.settings;
  const LevelGate levels(options.thresholdGiven ? std::optional<double>(s.thresholdDb) : std::nullopt, s.thresholdDb);
  auto viewOf = [&options] {
    const RecordingSettings& now = options.settings;
    return LibraryView{now.tempo, now.toleranceCents, now.thresholdDb,
                       std::max(0, FindNoteIndex(now.lowest.c_str(), now.lowest.size()))};
  };
  // A file is heard twice: the first pass finds the beat from where the
  // notes begin, the second stamps the lines by it. A live input's length
  // is unknown and its lines are handed as they come.
  const bool live = analysis.audio->totalCs() <= 0;
  const bool firstPass = !live && options.align;
  std::vector<StepFeatures> steps;
  HeardAudio heard;
  std::vector<double> startsCs;
  if (firstPass) {
    LineMaker finder(NoteTrackerSettings{}, levels, viewOf());
    Take none(nullptr);
    heard = HearTake(options, analysis, finder, none, &steps);
    if (heard.failed) return kExitFailure;
    std::vector<HandedLine> unused;
    finder.Finish(heard.steps, unused);
    startsCs = finder.startsCs();
  }
  TakeBeat beat = FindTakeBeat(options, startsCs, live);
  if (beat.tempo != options.settings.tempo) {
    // The recording was opened at the tempo of the command line: it opens
    // again, empty, at the tempo found.
    AbandonRecording();
    options.settings.tempo = beat.tempo;
    ApplySettings(options.settings);
    LibraryMessages library;
    if (StartMidiRecord() != 1) {
      Complain(TemporaryFolderProblem(*directory, LowerFirst(library.Last())));
      return kExitFailure;
    }
  }
  std::unique_ptr<LogFile> log;
  if (!OpenTakeLog(options, analysis, beat, *directory, outputs.log, log)) {
    AbandonRecording();
    return kExitFailure;
  }
  // The log is private until the end: a forced stop leaves no half of it.
  if (log != nullptr) {
    SetForcedStopMessage(kForcedStop + "the take is abandoned; " + outputs.log.Label() + " is not written");
  }
  LineMaker maker(NoteTrackerSettings{}, levels, viewOf(), beat.clock);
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

// The files of the take: the input, the MIDI file, the log and the picture.
void AddTakeFlags(CLI::App& command, ListenOptions& options) {
  command
      .add_option("INPUT", options.input,
                  "Audio file (WAV, RF64, FLAC, Ogg, MP3, AIFF, ...; also a FIFO or a pipe), or - for "
                  "standard input: a WAV, FLAC, Ogg or MP3 stream (a WAV stream is heard as it comes), or raw PCM "
                  "with --raw")
      ->required()
      ->type_name("INPUT");
  command.add_option("-o,--output", options.output, "MIDI file to write")->required()->type_name("OUT.mid");
  CLI::Option* logOption =
      command
          .add_option("--log", options.log,
                      "Also write the host's lines as a log file, which zelqmidi convert turns into the same MIDI file")
          ->type_name("OUT.log");
  command
      .add_flag("--show", options.show,
                "Also draw the log and the MIDI file as a piano roll beside the MIDI file: the same name with .svg "
                "(see zelqmidi show); needs --log, whose lines the picture shows")
      ->needs(logOption);
  command
      .add_option("--time-map", options.timeMap,
                  "Also write the audio second of every beat of the MIDI file: text, a quarter note and its audio "
                  "second a line, or for a name ending in .mid a conductor track whose tempo changes lay the "
                  "MIDI file over the recording")
      ->type_name("FILE");
}

// The host's clock: the tempo found, the first beat, following the player.
void AddBeatFlags(CLI::App& command, ListenOptions& options) {
  command.add_flag_function(
      "--no-align", [&options](std::int64_t) { options.align = false; },
      "The grid from the first sample at --tempo, as the recording comes: no tempo found, no first beat moved, "
      "no following");
  command.add_flag_function(
      "--follow,!--no-follow", [&options](std::int64_t count) { options.follow = count > 0; },
      "The clock follows the player's beat through the take, or keeps one steady beat (default: it follows "
      "where the tempo is found, a file without --tempo)");
}

// Raw PCM on standard input.
void AddRawInputFlags(CLI::App& command, ListenOptions& options) {
  command.add_flag("--raw", options.raw,
                   "Standard input is raw signed 16-bit little-endian mono PCM, whatever its first bytes (without it, "
                   "standard input must hold a WAV, FLAC, Ogg or MP3 stream)");
  command.add_option("--rate", options.rawRateHz, "Sample rate of raw PCM on standard input (implies --raw)")
      ->type_name("HZ")
      ->capture_default_str()
      ->transform(WholeNumberCheck("--rate", kLowestRateHz, kHighestRateHz, "a whole number from 1000 to 384000 (Hz)"))
      ->each([&options](const std::string&) { options.raw = true; });
}

// The detector and the gate.
void AddAnalysisFlags(CLI::App& command, ListenOptions& options) {
  command.add_option("--method", options.method, "libaubio pitch detector")
      ->type_name("METHOD")
      ->capture_default_str()
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kMethods), std::end(kMethods))));
  command.add_option("--onset", options.onsetMethod, "libaubio onset detector that dates notes and repeated strokes")
      ->type_name("METHOD")
      ->capture_default_str()
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kOnsetMethods), std::end(kOnsetMethods))));
  command
      .add_option("--window", options.windowSamples,
                  "Analysis window of the detector in samples at the analysis rate (default: about 46 ms, 1024 "
                  "for a file at 44.1 or 48 kHz, which is heard at 22.1 or 24 kHz)")
      ->type_name("SAMPLES")
      ->transform(WholeNumberCheck("--window", kLowestWindowSamples, kHighestWindowSamples,
                                   "a whole number from 64 to 65536 (samples)"));
  command
      .add_option("--confidence", options.minConfidence,
                  "Least confidence of a tone, 0 to 1 (used by yin and yinfast; the other methods report none)")
      ->type_name("C")
      ->capture_default_str()
      ->check(NumberCheck(0.0, 1.0, "a number from 0 to 1"));
  command.add_option("--silence", options.silenceDb, "A step quieter than this (RMS, dBFS) has no input signal")
      ->type_name("DB")
      ->capture_default_str()
      ->check(NumberCheck(-200.0, 0.0, "a number from -200 to 0 (dB)"));
  command.add_option("--min-freq", options.lowestHz, "Lowest frequency taken as a tone")
      ->type_name("HZ")
      ->capture_default_str()
      ->check(NumberCheck(1.0, 20000.0, "a number from 1 to 20000 (Hz)"));
  command.add_option("--max-freq", options.highestHz, "Highest frequency taken as a tone")
      ->type_name("HZ")
      ->capture_default_str()
      ->check(NumberCheck(1.0, 20000.0, "a number from 1 to 20000 (Hz)"));
  command
      .add_option("--max-glide", options.maxGlideCents,
                  "Most cents a tone's pitch moves in 10 ms; a faster glide between notes has no input signal "
                  "(0: off; 20 keeps a vibrato of +-50 cents at 6 Hz)")
      ->type_name("CENTS")
      ->capture_default_str()
      ->check(NumberCheck(0.0, 1200.0, "a number from 0 to 1200 (cents)"));
}

constexpr const char* kListenFooter =
    "Prints \"INPUT -> OUT.mid\" when done; on a terminal it shows the audio time and notes so far. Ctrl-C "
    "(SIGINT), SIGTERM or a hangup (SIGHUP: the terminal closed) ends the take and still writes everything "
    "heard until then; a second Ctrl-C or SIGTERM ends it at once and writes nothing more.\n"
    "Exit status: 0 written, 1 failed (nothing left behind), 2 refused flags (also an OUT.mid, OUT.log or "
    "picture that is the input, a folder, or one file named twice).\n\n"
    "Examples:\n"
    "  zelqmidi listen tune.wav -o tune.mid\n"
    "  zelqmidi listen --tempo 120 --instrument 73 flute.flac -o flute.mid --log flute.log\n"
    "  arecord -f S16_LE -r 44100 -c 1 | zelqmidi listen - -o take.mid";

}  // namespace

void AddListenCommand(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<ListenOptions>();
  CLI::App* command = app.add_subcommand("listen", kListenDescription);
  AddTakeFlags(*command, *options);
  AddSettingsFlags(*command, options->settings);
  AddRawInputFlags(*command, *options);
  AddAnalysisFlags(*command, *options);
  AddBeatFlags(*command, *options);
  AddReportFlags(*command, "listen");
  command->footer(kListenFooter);
  command->callback([&runner, options, command] {
    options->thresholdGiven = command->get_option("--threshold")->count() > 0;
    options->tempoGiven = command->get_option("--tempo")->count() > 0;
    runner = [options, command] { return RunListen(*options, *command); };
  });
}
