// The recording settings as command-line flags, shared by every subcommand
// that records or converts.
#ifndef ZELQMIDI_TOOLS_COMMON_SETTINGS_FLAGS_H
#define ZELQMIDI_TOOLS_COMMON_SETTINGS_FLAGS_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

struct RecordingSettings {
  int tempo = 100;              // --tempo BPM, 4 to 960
  std::string time = "4/4";     // --time N/D, D a power of two
  std::string key = "0";        // --key 3# | 2b | 0
  bool minor = false;           // --minor
  int instrument = 0;           // --instrument 0-127 (General MIDI program)
  bool bends = false;           // --bends: pitch bends on
  int toleranceCents = 25;      // --tolerance CENTS
  int thresholdDb = -40;        // --threshold DB
  std::string lowest = "E3";    // --lowest NOTE
};

// Adds the settings flags to a subcommand. Each flag checks its value while
// the command line is parsed, so a refused value ends the parse with a
// message that names the flag and the accepted values.
void AddSettingsFlags(CLI::App& command, RecordingSettings& settings);

// Checks the values; on a refused value prints a message naming the flag and
// the accepted range to standard error and returns false (exit status 2).
bool ValidateSettings(const RecordingSettings& settings);

// One line per refused value ("--tempo: takes 4 to 960 ..., not \"3\""), empty
// when every value is accepted. ValidateSettings prints these.
std::vector<std::string> FindSettingsProblems(const RecordingSettings& settings);

// A CLI11 check for a whole-number flag of any subcommand: a decimal number
// with an optional sign from `lowest` to `highest`, else the message
// "<flag>: takes <accepted>, not \"<text>\"". It rewrites the text in plain
// decimal, since CLI11's own conversion would read "010" as octal.
CLI::Validator WholeNumberCheck(const char* flag, long long lowest, long long highest, const char* accepted);

// Writes the settings into the library's exported settings. Call it before
// every start of a recording or conversion: with flats the library replaces
// the number of accidentals in place.
void ApplySettings(const RecordingSettings& settings);

#endif
