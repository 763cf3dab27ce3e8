// zelqmidi listen: hears a sound, writes the host's lines for it and records
// them into a MIDI file, as a pitch-tracking host would. Built into the
// program zelqmidi-listen only (see listen_launcher.h). This file holds the
// command's flags and files; the take itself is listen_take.cpp's.
#include "tools/zelqmidi/commands/commands.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tools/zelqmidi/commands/listen_finish.h"
#include "tools/zelqmidi/commands/listen_options.h"
#include "tools/zelqmidi/commands/listen_take.h"
#include "tools/zelqmidi/common/exit_status.h"
#include "tools/zelqmidi/common/file_identity.h"
#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/common/settings_flags.h"
#include "tools/zelqmidi/picture/piano_roll.h"
#include "tools/zelqmidi/system/stop_signals.h"

namespace {

// The names --method accepts, spelled exactly so: AddAnalysisFlags hands the list to
// CLI::IsMember, which compares case, so "YIN" is refused while the command line is parsed.
constexpr const char* kMethods[] = {"yin", "yinfast", "yinfft", "mcomb", "fcomb", "schmitt", "specacf"};
constexpr const char* kOnsetMethods[] = {"specflux", "hfc",      "energy", "complex", "phase",
                                         "wphase",   "specdiff", "kl",     "mkl"};
// The help check for --window spells these two bounds out again as text, so a change here needs
// the same change in that message.
constexpr int kLowestWindowSamples = 64;
constexpr int kHighestWindowSamples = 65536;

void Complain(const std::string& text) { Error(text); }

// A decimal number flag within a closed range.
CLI::Validator NumberCheck(double lowest, double highest, const char* accepted) {
  // CLI11 takes an empty string from a validator as acceptance and other text as the reason for
  // refusal. The lambda keeps only the pointer accepted, so that text must outlive the parser, as
  // the string literals passed below do.
  return CLI::Validator(
      [lowest, highest, accepted](std::string& text) {
        char* end = nullptr;
        double value = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot read, so "0.5x" leaves end on the x and is
        // refused. An empty text would otherwise pass as 0, with end on its terminator. "nan"
        // compares false with both bounds, so isfinite has to catch it. Both bounds themselves are
        // accepted.
        if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(value) || value < lowest ||
            value > highest) {
          return std::string("takes ") + accepted + ", not \"" + text + "\"";
        }
        return std::string();
      },
      "");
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
  // The list takes only outputs that were asked for, because an empty name means no such file. Its
  // order also sets the order of names in a message: the later entry is told first, as in "--log
  // take.mid and -o take.mid name the same file".
  written.push_back({"-o " + options.output, keys.KeyOf(options.output)});
  if (!options.log.empty()) written.push_back({"--log " + options.log, keys.KeyOf(options.log)});
  if (options.show) {
    // The picture has no name flag of its own, so its derived name has to be compared too: with -o
    // take.mid and --show, a --log take.svg would meet the picture there.
    const std::string picture = PictureNameFor(options.output);
    written.push_back({"the picture " + picture + " of --show", keys.KeyOf(picture)});
  }
  if (!options.timeMap.empty()) written.push_back({"--time-map " + options.timeMap, keys.KeyOf(options.timeMap)});
  if (!options.trace.empty()) written.push_back({"--trace " + options.trace, keys.KeyOf(options.trace)});
  const TakeFile input{options.input == kStandardInput ? std::string("standard input") : "the input " + options.input,
                       keys.InputKeyOf(options.input)};
  // Comparing an output only with those before it meets each pair once: five outputs give ten
  // pairs, besides five comparisons with the input. The first clash ends the check.
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Without the test for an empty key, an input that has none could match an output whose key is
    // empty as well.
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

// Refuses a command line that cannot give a take, or whose files cannot be
// written, before a sound is heard: 2, or 0 when the take can go ahead.
int CheckCommandLine(const ListenOptions& options, const CLI::App& command, TakeOutputs& outputs) {
  if (!ValidateSettings(options.settings)) return kExitRefused;
  // The range check of each flag sees only its own value, so the pair can be compared only after
  // parsing. Equal bounds are refused too: 440 and 440 leave no range between them.
  if (options.lowestHz >= options.highestHz) {
    Complain("--min-freq must lie below --max-freq");
    return kExitRefused;
  }
  // An empty name stands for "no log" in the rest of the command, so --log "" would be dropped
  // without a word. The count tells a flag given with an empty name from one not given; --time-map
  // and --trace below follow the same rule.
  if (command.count("--log") > 0 && options.log.empty()) {
    Complain("--log: the output name is empty");
    return kExitRefused;
  }
  if (command.count("--time-map") > 0 && options.timeMap.empty()) {
    Complain("--time-map: the output name is empty");
    return kExitRefused;
  }
  if (command.count("--trace") > 0 && options.trace.empty()) {
    Complain("--trace: the output name is empty");
    return kExitRefused;
  }
  if (options.show && IsStandardOutputName(options.output)) {
    Complain("--show draws the picture beside the MIDI file, and standard output has no place beside it");
    return kExitRefused;
  }
  // This has to come before the loop that prepares the outputs, so that two names for one file are
  // refused before any place is touched.
  if (!CheckTakeFiles(options)) return kExitRefused;
  struct Named {
    // Points into the caller's TakeOutputs, so what Prepare does to a place here is what
    // RecordTake later works with.
    OutputPlace* place;
    // A copy rather than a reference, since PictureNameFor returns a temporary. Being const, it
    // also makes Named unassignable: the vector can grow, but its elements cannot be sorted or
    // replaced.
    const std::string name;
    OutputContent content = OutputContent::kText;
  };
  std::vector<Named> named{{&outputs.midi, options.output, OutputContent::kMidi}};
  if (!options.log.empty()) named.push_back({&outputs.log, options.log});
  if (options.show) named.push_back({&outputs.picture, PictureNameFor(options.output)});
  if (!options.timeMap.empty()) named.push_back({&outputs.timeMap, options.timeMap});
  if (!options.trace.empty()) named.push_back({&outputs.trace, options.trace});
  // Stops at the first place that cannot be prepared and tells that place's own problem, so one
  // message is given even when several names are bad.
  for (const Named& output : named) {
    if (!output.place->Prepare(output.name, output.content)) {
      Complain(output.place->Problem());
      return kExitRefused;
    }
    // Standard output then carries the file's bytes, and a summary line printed among them would
    // corrupt it.
    if (output.place->IsStandardOutput()) SendSummariesToStandardError();
  }
  return kExitSuccess;
}

// The command line checked, a take: refused, failed or written.
int RunListen(const ListenOptions& options, const CLI::App& command) {
  // Lives in this frame for the whole take: CheckCommandLine prepares the places and RecordTake
  // uses them, so both must get this same object.
  TakeOutputs outputs;
  if (const int refused = CheckCommandLine(options, command, outputs); refused != kExitSuccess) return refused;
  Detail(SettingsLine(options.settings));
  // Comes after the checks, so a refused command line returns with no handlers installed, and
  // before RecordTake, so that a first signal can end the take in order.
  InstallStopHandlers();
  // A second signal ends the process at once; it says what is lost.
  SetForcedStopMessage(kForcedStop + "the take is abandoned");
  return RecordTake(options, outputs);
}

// The files of the take: the input, the MIDI file, the log and the picture.
void AddTakeFlags(CLI::App& command, ListenOptions& options) {
  // The options bind to the fields by reference and are filled during parsing, long after this
  // function returns. The ListenOptions must therefore stay at one address until then, which
  // AddListenCommand sees to.
  command
      .add_option("INPUT", options.input,
                  "Audio file (WAV, RF64, FLAC, Ogg, MP3, AIFF, ...; also a FIFO or a pipe), or - for "
                  "standard input: a WAV, FLAC, Ogg or MP3 stream (a WAV stream is heard as it comes), or raw PCM "
                  "with --raw")
      ->required()
      ->type_name("INPUT");
  command.add_option("-o,--output", options.output, "MIDI file to write")->required()->type_name("OUT.mid");
  // The pointer is kept because --show names this option as the one it needs.
  CLI::Option* logOption =
      command
          .add_option("--log", options.log,
                      "Also write the host's lines as a log file, which zelqmidi convert turns into the same MIDI file")
          ->type_name("OUT.log");
  // needs() makes --show without --log a parsing error. The picture is drawn from the log's lines
  // as well as the MIDI file, so WritePicture relies on a log being there.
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
  command
      .add_option("--trace", options.trace,
                  "Also write a line for every step of 10 ms: its pitch, level, onset and change of timbre, and the "
                  "rule that decided it (a note started, struck again, held back as an octave error, ...)")
      ->type_name("FILE");
}

// The host's clock: the tempo found, the first beat, following the player.
void AddBeatFlags(CLI::App& command, ListenOptions& options) {
  // The function runs only when the flag is given and can only switch alignment off; otherwise
  // options.align keeps the value it had at the start.
  command.add_flag_function(
      "--no-align", [&options](std::int64_t) { options.align = false; },
      "The grid from the first sample at --tempo, as the recording comes: no tempo found, no first beat moved, "
      "no following");
  // The "!" marks --no-follow as the negative form, which arrives as a count below zero: --follow
  // gives 1 and sets true, --no-follow gives -1 and sets false. With neither given the function
  // does not run, and options.follow keeps its default.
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
  // each() runs after the range check has passed, so --rate 48000 alone turns raw input on while a
  // refused rate does not. It ignores its argument because the option itself stores the rate.
  command.add_option("--rate", options.rawRateHz, "Sample rate of raw PCM on standard input (implies --raw)")
      ->type_name("HZ")
      ->capture_default_str()
      ->transform(WholeNumberCheck("--rate", kLowestRateHz, kHighestRateHz, "a whole number from 1000 to 384000 (Hz)"))
      ->each([&options](const std::string&) { options.raw = true; });
}

// The detector and the gate.
void AddAnalysisFlags(CLI::App& command, ListenOptions& options) {
  // capture_default_str shows in the help the value the field holds at this moment, so the
  // defaults must already be in options when the flags are added.
  command.add_option("--method", options.method, "libaubio pitch detector")
      ->type_name("METHOD")
      ->capture_default_str()
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kMethods), std::end(kMethods))));
  command.add_option("--onset", options.onsetMethod, "libaubio onset detector that dates notes and repeated strokes")
      ->type_name("METHOD")
      ->capture_default_str()
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kOnsetMethods), std::end(kOnsetMethods))));
  // No capture_default_str here: the default depends on the analysis rate, so the help gives it in
  // words. At 22050 Hz, 1024 samples last about 46.4 ms, at 24000 Hz about 42.7 ms. A transform,
  // unlike a check, may rewrite the text before it is converted.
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
  // ThresholdHint compares the loudest step with this same value, to explain a take without notes
  // in which no step reached it.
  command.add_option("--silence", options.silenceDb, "A step quieter than this (RMS, dBFS) has no input signal")
      ->type_name("DB")
      ->capture_default_str()
      ->check(NumberCheck(-200.0, 0.0, "a number from -200 to 0 (dB)"));
  // Shares its range with --max-freq; that the two lie in the right order is left to
  // CheckCommandLine.
  command.add_option("--min-freq", options.lowestHz, "Lowest frequency taken as a tone")
      ->type_name("HZ")
      ->capture_default_str()
      ->check(NumberCheck(1.0, 20000.0, "a number from 1 to 20000 (Hz)"));
  command.add_option("--max-freq", options.highestHz, "Highest frequency taken as a tone")
      ->type_name("HZ")
      ->capture_default_str()
      ->check(NumberCheck(1.0, 20000.0, "a number from 1 to 20000 (Hz)"));
  // The 20 in the help follows from the steepest slope of a sine vibrato: 2 pi x 6 Hz x 50 cents
  // is about 1885 cents a second, or 18.9 in 10 ms, just under the limit.
  command
      .add_option("--max-glide", options.maxGlideCents,
                  "Most cents a tone's pitch moves in 10 ms; a faster glide between notes has no input signal "
                  "(0: off; 20 keeps a vibrato of +-50 cents at 6 Hz)")
      ->type_name("CENTS")
      ->capture_default_str()
      ->check(NumberCheck(0.0, 1200.0, "a number from 0 to 1200 (cents)"));
}

// Describes what CheckCommandLine, DivertCutShortTake and FinishTake do, so a change to their exit
// statuses or file names belongs here too. The signal statuses add up as 128 + 2 = 130 for SIGINT
// and 128 + 15 = 143 for SIGTERM.
constexpr const char* kListenFooter =
    "Prints \"INPUT -> OUT.mid\" when done; on a terminal it shows the audio time and notes so far. Ctrl-C "
    "(SIGINT), SIGTERM or a hangup (SIGHUP: the terminal closed) ends the take and still writes everything "
    "heard until then; a file standing at one of its names stays as it was, and the take goes beside it as "
    "NAME.partial.mid (.partial.log, .partial.svg). A second Ctrl-C or SIGTERM ends it at once and writes "
    "nothing more. When the MIDI file cannot be written, the lines heard are kept (in OUT.log with --log, else "
    "as a host log whose name is told) for zelqmidi convert.\n"
    "Exit status: 0 written, 1 failed (nothing half-written left behind), 2 refused flags (also an OUT.mid, "
    "OUT.log or picture that is the input, a folder, or one file named twice), 128 + the signal (130 for "
    "Ctrl-C) for a take cut short by a signal and written.\n\n"
    "Examples:\n"
    "  zelqmidi listen tune.wav -o tune.mid\n"
    "  zelqmidi listen --tempo 120 --instrument 73 flute.flac -o flute.mid --log flute.log\n"
    "  arecord -f S16_LE -r 44100 -c 1 | zelqmidi listen - -o take.mid";

}  // namespace

void AddListenCommand(CLI::App& app, CommandRunner& runner) {
  // Shared, because parsing and the take both happen after this function has returned; the copies
  // held by the callback and the runner keep the bound fields alive.
  auto options = std::make_shared<ListenOptions>();
  // The app owns the subcommand and this is a plain pointer to it, so the app must outlive the
  // runner, which still asks the command for its flag counts.
  CLI::App* command = app.add_subcommand("listen", kListenDescription);
  AddTakeFlags(*command, *options);
  // Must add --threshold and --tempo, because the callback looks both up by name and get_option
  // throws for a name it does not know.
  AddSettingsFlags(*command, options->settings);
  AddRawInputFlags(*command, *options);
  AddAnalysisFlags(*command, *options);
  AddBeatFlags(*command, *options);
  AddReportFlags(*command, "listen");
  command->footer(kListenFooter);
  // CLI11 calls this once the subcommand has been parsed. The runner is held by reference, so the
  // caller's object must still exist then.
  command->callback([&runner, options, command] {
    // The value alone cannot tell a default from the same number typed by the user. ThresholdHint
    // needs the difference: it blames --threshold for a take without notes only when the flag was
    // given.
    options->thresholdGiven = command->get_option("--threshold")->count() > 0;
    options->tempoGiven = command->get_option("--tempo")->count() > 0;
    // Only stores the work: the take starts when the caller invokes the runner, whose result is
    // the exit status. Options are captured by value here to hold a share of their own after the
    // callback is gone.
    runner = [options, command] { return RunListen(*options, *command); };
  });
}
