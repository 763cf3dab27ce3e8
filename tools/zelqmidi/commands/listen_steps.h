// The step loop of a take: the input opened and analysed step by step, the
// steps handed to the line maker as they come, or kept for a second pass.
#ifndef ZELQMIDI_TOOLS_COMMANDS_LISTEN_STEPS_H
#define ZELQMIDI_TOOLS_COMMANDS_LISTEN_STEPS_H

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/zelqmidi/commands/listen_options.h"
#include "tools/zelqmidi/commands/listen_recording.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "tools/zelqmidi/listen/aubio/step_analyser.h"
#include "tools/zelqmidi/listen/audio_input.h"
#include "tools/zelqmidi/listen/line_maker.h"

// The analysis of one take: the audio in steps, the detector, and the gate
// that tells a tone from no input signal.
struct Analysis {
  std::unique_ptr<AudioInput> audio;
  std::string inputDescription;  // what the log's header calls the input
  std::unique_ptr<StepAnalyser> steps;
  StepGate gate;
  unsigned windowSamples = 0;
};

// Opens the input and sets up the detector and the gate for it; 0, or the
// exit status of a failure that has been told.
int PrepareAnalysis(const ListenOptions& options, WorkDirectory& directory, Analysis& analysis);

// What the take heard: its steps (one a centisecond) and whether the input
// ran past the last time a host line can carry.
struct HeardAudio {
  std::int64_t steps = 0;
  bool tooLong = false;
  bool failed = false;           // the library or the input failed; told, the recording ended
  long long pitchedSteps = 0;    // steps the gate heard a tone in
  int loudestPitchedDb = 0;      // the loudest of them, as a line would carry it raw
  double loudestDb = -HUGE_VAL;  // the loudest step of all, RMS dBFS; minus infinity: digital silence only
};

// Hears the input until its end or a stop signal; the line maker turns the
// steps into host lines, handed to the library and the log as they are due.
// With `kept` (a first pass) the steps are kept instead and no line is handed.
HeardAudio HearTake(const ListenOptions& options, Analysis& analysis, LineMaker& maker, Take& take,
                    std::vector<StepFeatures>* kept = nullptr);

// The second pass of a file: the steps kept by the first, through the
// clock the first pass found; false when the library failed.
bool ReplayTake(const std::vector<StepFeatures>& steps, LineMaker& maker, Take& take);

#endif
