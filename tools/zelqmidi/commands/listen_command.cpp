// zelqmidi listen: hears a sound, writes the host's lines for it and records
// them into a MIDI file, as a pitch-tracking host would. Built into the
// program zelqmidi-listen only (see listen_launcher.h).
#include "tools/zelqmidi/commands/commands.h"

#include <sys/stat.h>
#include <unistd.h>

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
#include "tools/zelqmidi/common/log_file.h"
#include "tools/zelqmidi/common/settings_flags.h"
#include "tools/zelqmidi/common/stop_signals.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "tools/zelqmidi/listen/aubio/aubio_file_source.h"
#include "tools/zelqmidi/listen/aubio/onset_detector.h"
#include "tools/zelqmidi/listen/aubio/pitch_tracker.h"
#include "tools/zelqmidi/listen/host_line.h"
#include "tools/zelqmidi/listen/line_maker.h"
#include "tools/zelqmidi/listen/raw_pcm_input.h"
#include "tools/zelqmidi/listen/step_gate.h"
#include "tools/zelqmidi/picture/piano_roll.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr const char* kStandardInput = "-";
constexpr const char* kMethods[] = {"yin", "yinfast", "yinfft", "mcomb", "fcomb", "schmitt", "specacf"};
constexpr const char* kOnsetMethods[] = {"specflux", "hfc", "energy", "complex", "phase", "wphase",
                                         "specdiff", "kl", "mkl"};
constexpr int kLowestWindowSamples = 64;
constexpr int kHighestWindowSamples = 65536;
constexpr int kHeaderLineRoom = 120;  // a log line of 127 characters or more reads as two
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

struct ListenOptions {
  RecordingSettings settings;
  std::string input;
  std::string output;
  std::string log;
  int rawRateHz = kDefaultRawRateHz;
  std::string method = kDefaultPitchMethod;
  std::string onsetMethod = kDefaultOnsetMethod;
  bool thresholdGiven = false;  // --threshold: a fixed gate on the raw level instead of the take's own
  int windowSamples = 0;  // 0: WindowSamplesFor the analysis rate
  double minConfidence = kDefaultMinConfidence;
  double silenceDb = kDefaultSilenceDb;
  double lowestHz = kDefaultLowestHz;
  double highestHz = kDefaultHighestHz;
  // Off unless asked for: the note tracker starts a note only on a pitch that
  // holds, and the readings of a glide date the note that follows it.
  double maxGlideCents = 0.0;
  bool show = false;  // --show: a piano roll of the log and the MIDI file beside the MIDI file
};

void Complain(const std::string& text) { std::fprintf(stderr, "zelqmidi listen: %s\n", text.c_str()); }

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

// Header text stays on one line of the log and within a line's room.
std::string FitHeaderLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (text.size() > kHeaderLineRoom) text = text.substr(0, kHeaderLineRoom - 3) + "...";
  return text;
}

std::string UtcNow() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

std::vector<std::string> HeaderLines(const ListenOptions& options, const AudioInput& audio, unsigned windowSamples,
                                     bool gateByConfidence) {
  const RecordingSettings& s = options.settings;
  char text[256];
  std::vector<std::string> lines;
  lines.push_back(std::string("zelqmidi listen ") + ZELQMIDI_VERSION + ": pitch log of a sound");
  std::string rates = std::to_string(audio.sourceRateHz()) + " Hz";
  if (audio.analysisRateHz() != audio.sourceRateHz()) {
    rates += ", resampled to " + std::to_string(audio.analysisRateHz()) + " Hz";
  }
  std::string source = options.input == kStandardInput ? std::string("standard input, raw 16-bit PCM") : options.input;
  // A long name is cut, never the rates behind it.
  const std::string prefix = "input: ";
  const std::string suffix = " (" + rates + ")";
  const std::size_t room = kHeaderLineRoom - prefix.size() - suffix.size();
  if (source.size() > room) source = "..." + source.substr(source.size() - (room - 3));
  lines.push_back(prefix + source + suffix);
  lines.push_back("analysed: " + UtcNow());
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
  std::snprintf(text, sizeof text,
                "settings: tempo %d, time %s, key %s %s, instrument %d, tolerance %d cents, threshold %d dB, "
                "lowest %s, bends %s",
                s.tempo, s.time.c_str(), s.key.c_str(), s.minor ? "minor" : "major", s.instrument, s.toleranceCents,
                s.thresholdDb, s.lowest.c_str(), s.bends ? "on" : "off");
  lines.push_back(text);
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

// Elapsed audio time and notes so far, on one line of a terminal.
class Progress {
 public:
  Progress() : m_shown(isatty(STDERR_FILENO) == 1) {}
  void Update(std::int64_t centiseconds, int notes, bool force = false) {
    if (!m_shown) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - m_last < kProgressInterval) return;
    m_last = now;
    std::fprintf(stderr, "\rlistening: %s of audio, %d notes\033[K",
                 FormatTimeStamp(centiseconds).substr(0, 8).c_str(), notes);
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
  bool known = false;  // the file exists: `identity` holds it
  struct stat identity {};
  std::string place;   // the absolute name with its folders resolved, when it does not exist
};

TakeFile NamedTakeFile(const std::string& label, const std::string& userPath) {
  TakeFile file;
  file.label = label;
  file.known = stat(userPath.c_str(), &file.identity) == 0;
  if (!file.known) {
    const std::string made = MakeAbsolute(userPath);
    const std::filesystem::path absolute = made.empty() ? userPath : made;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    file.place = (error ? absolute.lexically_normal() : resolved).string();
  }
  return file;
}

// Two names of one file: an existing file is known by its device and inode,
// whatever link or spelling reaches it; one still to be made by where its
// name leads.
bool SameTakeFile(const TakeFile& a, const TakeFile& b) {
  if (a.known != b.known) return false;
  if (a.known) return a.identity.st_dev == b.identity.st_dev && a.identity.st_ino == b.identity.st_ino;
  return a.place == b.place;
}

// Refuses, before anything is written, files that would destroy each other:
// an output that is the input (the take would overwrite what it hears), two
// outputs that are one file (one would be lost), or an output that is a
// folder (known only at the end, when the take would be lost).
bool CheckTakeFiles(const ListenOptions& options) {
  std::vector<TakeFile> written;
  written.push_back(NamedTakeFile("-o " + options.output, options.output));
  if (!options.log.empty()) written.push_back(NamedTakeFile("--log " + options.log, options.log));
  if (options.show) {
    const std::string picture = PictureNameFor(options.output);
    written.push_back(NamedTakeFile("the picture " + picture + " of --show", picture));
  }
  for (const TakeFile& file : written) {
    if (file.known && S_ISDIR(file.identity.st_mode)) {
      Complain(file.label + " is a folder; name a file in it");
      return false;
    }
  }
  TakeFile input;
  if (options.input == kStandardInput) {
    // Only a file fed in by redirection can be overwritten; a pipe or a terminal cannot.
    input.label = "standard input";
    input.known = fstat(STDIN_FILENO, &input.identity) == 0 && S_ISREG(input.identity.st_mode);
  } else {
    input = NamedTakeFile("the input " + options.input, options.input);
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    if ((options.input != kStandardInput || input.known) && SameTakeFile(written[i], input)) {
      Complain(written[i].label + " and " + input.label + " name the same file");
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (SameTakeFile(written[i], written[j])) {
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
  std::unique_ptr<PitchTracker> tracker;
  std::unique_ptr<OnsetDetector> onsets;
  StepGate gate;
  unsigned windowSamples = 0;
};

// Refuses a command line that cannot give a take (2), or whose files cannot
// be written (1), before a sound is heard; 0 when the take can go ahead.
int CheckCommandLine(const ListenOptions& options, const std::string& outputPath, const std::string& logPath) {
  if (!ValidateSettings(options.settings)) return kExitRefused;
  if (options.lowestHz >= options.highestHz) {
    Complain("--min-freq must lie below --max-freq");
    return kExitRefused;
  }
  if (!CheckTakeFiles(options)) return kExitRefused;
  // Told before a take is heard, not after it.
  for (const std::string* path : {&outputPath, &logPath}) {
    if (path->empty()) continue;
    const std::string folder = path->substr(0, path->rfind('/') + 1);
    if (access(folder.c_str(), W_OK) != 0) {
      Complain("cannot write into " + folder + ": " + std::strerror(errno));
      return kExitFailure;
    }
  }
  return kExitSuccess;
}

std::unique_ptr<AudioInput> OpenInput(const ListenOptions& options, std::string& error) {
  if (options.input == kStandardInput) {
    return OpenRawPcm(STDIN_FILENO, static_cast<unsigned>(options.rawRateHz), [] { return StopSignal() != 0; });
  }
  std::unique_ptr<AudioInput> audio = OpenAudioFile(options.input, options.highestHz, error);
  if (!audio) error = "cannot read " + options.input + ": " + error;
  return audio;
}

// Opens the input and sets up the detector and the gate for it; 0, or the
// exit status of a failure that has been told.
int PrepareAnalysis(const ListenOptions& options, Analysis& analysis) {
  std::string error;
  analysis.audio = OpenInput(options, error);
  if (!analysis.audio) {
    Complain(error);
    return kExitFailure;
  }
  const AudioInput& audio = *analysis.audio;
  analysis.windowSamples = options.windowSamples > 0 ? static_cast<unsigned>(options.windowSamples)
                                                     : WindowSamplesFor(audio.analysisRateHz());
  analysis.tracker = PitchTracker::Create(options.method, analysis.windowSamples, audio.stepSamples(),
                                          audio.analysisRateHz(), options.silenceDb, error);
  if (!analysis.tracker) {
    Complain(error);
    return kExitRefused;
  }
  analysis.onsets = OnsetDetector::Create(options.onsetMethod, audio.stepSamples(), audio.analysisRateHz(), error);
  if (!analysis.onsets) {
    Complain(error);
    return kExitRefused;
  }
  StepGate& gate = analysis.gate;
  gate.minConfidence = options.minConfidence;
  gate.silenceDb = options.silenceDb;
  gate.lowestHz = options.lowestHz;
  gate.highestHz = options.highestHz;
  gate.useConfidence = MethodReportsConfidence(options.method);
  gate.maxGlideCents = options.maxGlideCents;
  return kExitSuccess;
}

// With --log: the log file with its header and start-of-log line. False when
// it cannot be created (told); true and no file without --log.
bool OpenTakeLog(const ListenOptions& options, const std::string& logPath, const Analysis& analysis,
                 std::unique_ptr<LogFile>& log) {
  if (logPath.empty()) return true;
  std::string error;
  log = LogFile::Create(logPath, error);
  if (!log) {
    Complain("cannot create " + options.log + ": " + error);
    return false;
  }
  for (const std::string& line :
       HeaderLines(options, *analysis.audio, analysis.windowSamples, analysis.gate.useConfidence)) {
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
  bool failed = false;  // the library or the input failed; told, the recording ended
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
HeardAudio HearTake(Analysis& analysis, LineMaker& maker, Take& take) {
  HeardAudio heard;
  StepJudge judge(analysis.gate);
  Progress progress;
  std::vector<float> step(analysis.audio->stepSamples());
  std::vector<HandedLine> lines;
  while (StopSignal() == 0) {
    if (analysis.audio->Read(step.data()) == 0) break;
    if (heard.steps > kLastTimeStampCs) {
      heard.tooLong = true;
      break;
    }
    const StepReading reading = analysis.tracker->Analyse(step.data());
    const std::optional<double> onset = analysis.onsets->Analyse(step.data());
    maker.Add(FeaturesOfStep(reading, judge.IsTone(reading), onset), lines);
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
  }
  return heard;
}

const std::string kForcedStop = "zelqmidi listen: stopped at once by a second signal; ";

// Ends the take: the end-of-log line, the log kept, the MIDI file written
// and, with --show, its picture; then the summary line.
int FinishTake(const ListenOptions& options, const std::string& outputPath, const std::string& logPath,
               const HeardAudio& heard, LineMaker& maker, Take& take, std::unique_ptr<LogFile> log,
               WorkDirectory& directory) {
  if (heard.tooLong) Complain("the input is longer than 24 hours; only the first 24 hours were analysed");
  const std::int64_t endCs = heard.steps > kLastTimeStampCs ? kLastTimeStampCs : heard.steps;
  std::vector<HandedLine> lines;
  maker.Finish(endCs, lines);
  if (!HandLines(take, lines)) return kExitFailure;
  if (log != nullptr) {
    if (!log->Keep()) {
      Complain("cannot write " + options.log);
      AbandonRecording();
      return kExitFailure;
    }
    SetForcedStopMessage(kForcedStop + options.output + " is not finished; the lines heard are kept in " +
                         options.log + " for zelqmidi convert");
  }
  if (StopMidiRecord(directory.Reach(options.output).c_str()) < 0) {
    // The whole take is in the log: keep it.
    if (!options.log.empty()) Complain("the lines heard are kept in " + options.log + " for zelqmidi convert");
    return kExitFailure;
  }
  SetForcedStopMessage(options.show ? kForcedStop + PictureNameFor(options.output) + " is incomplete" : "");

  std::string error;
  if (options.show &&
      !WritePianoRoll(logPath, outputPath, PictureNameFor(outputPath), options.settings, error, true)) {
    Complain(error);
    return kExitFailure;
  }
  const std::string audioTime = FormatTimeStamp(endCs);
  if (StopSignal() != 0) {
    std::fprintf(stderr, "zelqmidi listen: stopped by signal %d after %s of audio; all of it is recorded\n",
                 StopSignal(), audioTime.c_str());
  }
  std::printf("%s -> %s%s%s (%d note%s in %s of audio)\n",
              options.input == kStandardInput ? "standard input" : options.input.c_str(), options.output.c_str(),
              options.log.empty() ? "" : ", ", options.log.c_str(), take.notes(), take.notes() == 1 ? "" : "s",
              audioTime.c_str());
  return kExitSuccess;
}

// Nothing of a failed take is left behind: the log removes itself unless
// kept, the library removes its own partial output.
int RunListen(const ListenOptions& options) {
  const std::string outputPath = MakeAbsolute(options.output);
  const std::string logPath = options.log.empty() ? std::string() : MakeAbsolute(options.log);
  if (const int refused = CheckCommandLine(options, outputPath, logPath); refused != kExitSuccess) return refused;
  InstallStopHandlers();
  // A second signal ends the process at once; it says what is lost.
  SetForcedStopMessage(kForcedStop + "the take is abandoned");

  Analysis analysis;
  if (const int failed = PrepareAnalysis(options, analysis); failed != kExitSuccess) return failed;
  std::unique_ptr<LogFile> log;
  if (!OpenTakeLog(options, logPath, analysis, log)) return kExitFailure;
  if (log != nullptr) SetForcedStopMessage(kForcedStop + options.log + " is incomplete");

  std::string error;
  std::unique_ptr<WorkDirectory> directory = WorkDirectory::Enter(error);
  if (!directory) {
    Complain(error);
    return kExitFailure;
  }
  ApplySettings(options.settings);
  if (StartMidiRecord() != 1) return kExitFailure;

  const RecordingSettings& s = options.settings;
  const LibraryView view{s.tempo, s.toleranceCents, s.thresholdDb, std::max(0, FindNoteIndex(s.lowest.c_str(), s.lowest.size()))};
  LineMaker maker(NoteTrackerSettings{},
                  LevelGate(options.thresholdGiven ? std::optional<double>(s.thresholdDb) : std::nullopt,
                            s.thresholdDb),
                  view);
  Take take(log.get());
  const HeardAudio heard = HearTake(analysis, maker, take);
  if (heard.failed) return kExitFailure;
  return FinishTake(options, outputPath, logPath, heard, maker, take, std::move(log), *directory);
}

// The files of the take: the input, the MIDI file, the log and the picture.
void AddTakeFlags(CLI::App& command, ListenOptions& options) {
  command
      .add_option("INPUT", options.input,
                  "Audio file (WAV; FLAC, OGG where libaubio reads them), or - for raw signed 16-bit "
                  "little-endian mono PCM on standard input")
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
}

// Raw PCM on standard input.
void AddRawInputFlags(CLI::App& command, ListenOptions& options) {
  command.add_option("--rate", options.rawRateHz, "Sample rate of raw PCM on standard input")
      ->type_name("HZ")
      ->capture_default_str()
      ->transform(WholeNumberCheck("--rate", kLowestRateHz, kHighestRateHz, "a whole number from 1000 to 384000 (Hz)"));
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
  command->footer(kListenFooter);
  command->callback([&runner, options, command] {
    options->thresholdGiven = command->get_option("--threshold")->count() > 0;
    runner = [options] { return RunListen(*options); };
  });
}
