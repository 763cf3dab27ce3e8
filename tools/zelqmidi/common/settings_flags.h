// The recording settings as command-line flags, shared by every subcommand
// that records or converts.
#ifndef ZELQMIDI_TOOLS_COMMON_SETTINGS_FLAGS_H
#define ZELQMIDI_TOOLS_COMMON_SETTINGS_FLAGS_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

struct RecordingSettings {
  int tempo = 100;            // --tempo BPM, 4 to 960
  std::string time = "4/4";   // --time N/D, D a power of two
  std::string key = "0";      // --key 3# | 2b | 0
  bool minor = false;         // --minor
  int instrument = 0;         // --instrument 0-127 (General MIDI program)
  bool bends = false;         // --bends: pitch bends on
  int toleranceCents = 25;    // --tolerance CENTS
  int thresholdDb = -40;      // --threshold DB
  std::string lowest = "E3";  // --lowest NOTE
};

// Adds the settings flags to a subcommand. Each flag checks its value while
// the command line is parsed, so a refused value ends the parse with a
// message that names the flag and the accepted values.
void AddSettingsFlags(CLI::App& command, RecordingSettings& settings);

// Checks the values; on a refused value prints a message naming the flag and
// the accepted range to standard error and returns false (exit status 2).
// Accepted values that cannot work as meant are warned about.
bool ValidateSettings(const RecordingSettings& settings);

// The warning for a tolerance at or above the lowest note's pitch in cents:
// after a silence the last pitch is 0, so a note whose pitch lies below the
// tolerance can never start there. Empty when there is nothing to warn of.
std::string ToleranceWarning(const RecordingSettings& settings);

// "settings: tempo 100, time 4/4, key 0 major, instrument 0, tolerance 25
// cents, threshold -40 dB, lowest E3, bends off": the line a log of the
// command's own names its settings in.
std::string SettingsLine(const RecordingSettings& settings);

// The flags that give these settings to zelqmidi convert, in the order of
// --help: "--tempo 100 --time 4/4 ... --lowest E3".
std::string SettingsFlagsText(const RecordingSettings& settings);

// Takes each setting that a SettingsLine names into `settings`, unless its
// flag was given on `command`'s line or its value would be refused. False
// when `line` is no settings line.
bool TakeSettingsFromLine(const std::string& line, const CLI::App& command, RecordingSettings& settings);

// A log of the command's own making (its first line begins "zelqmidi ")
// names its settings in one of its header lines: takes them as
// TakeSettingsFromLine does. The lines are read as a conversion reads them,
// at most 127 characters at a time, so no input makes this read much. False
// when the log names no settings (or cannot be read).
bool TakeSettingsFromLogHeader(const std::string& logPath, const CLI::App& command, RecordingSettings& settings);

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
