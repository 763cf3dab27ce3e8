// The recording settings as command-line flags, shared by every subcommand
// that records or converts.
#ifndef ZELQMIDI_TOOLS_SETTINGS_FLAGS_H
#define ZELQMIDI_TOOLS_SETTINGS_FLAGS_H

#include <CLI/CLI.hpp>

#include <string>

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

// Adds the settings flags to a subcommand.
void AddSettingsFlags(CLI::App& command, RecordingSettings& settings);

// Checks the values; on a refused value prints a message naming the flag and
// the accepted range to standard error and returns false (exit status 2).
bool ValidateSettings(const RecordingSettings& settings);

// Writes the settings into the library's exported settings.
void ApplySettings(const RecordingSettings& settings);

#endif
