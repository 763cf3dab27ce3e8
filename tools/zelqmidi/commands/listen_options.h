// What `zelqmidi listen` was asked for, and the files and clock of one take:
// shared by the command's flags, the take and its finishing.
#ifndef ZELQMIDI_TOOLS_COMMANDS_LISTEN_OPTIONS_H
#define ZELQMIDI_TOOLS_COMMANDS_LISTEN_OPTIONS_H

#include <optional>
#include <string>

#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/settings_flags.h"
#include "tools/zelqmidi/listen/aubio/onset_detector.h"
#include "tools/zelqmidi/listen/aubio/pitch_tracker.h"
#include "tools/zelqmidi/listen/beat_clock.h"
#include "tools/zelqmidi/listen/raw_pcm_input.h"
#include "tools/zelqmidi/listen/step_gate.h"

constexpr const char* kStandardInput = "-";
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
  std::string trace;           // --trace: a line for every step and the rule that decided it
};

// How the host's clock runs for one take, once the beat is known.
struct TakeBeat {
  BeatClock clock;
  bool found = false;  // a first pass over the whole take found it
  double confidence = 0.0;
  bool follows = false;
  int tempo = 0;  // the file's
};

// The files a take writes, prepared before a sound is heard.
struct TakeOutputs {
  OutputPlace midi;
  OutputPlace log;      // with --log
  OutputPlace picture;  // with --show
  OutputPlace timeMap;  // with --time-map
  OutputPlace trace;    // with --trace
};

// How messages name the input.
inline std::string InputLabel(const ListenOptions& options) {
  return options.input == kStandardInput ? std::string("standard input") : options.input;
}

#endif
