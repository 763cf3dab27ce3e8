/*
 * Turns a status code into the text a user sees. BuildErrorMessage searches a fixed table and
 * formats the entry with the line number into the caller's buffer; ShowStatusMessage does the same
 * in a stack buffer and passes it to ShowWarning. Nothing is kept here between calls.
 */
#include "base/status_messages.h"

#include <cstdio>

#include "base/platform.h"
#include "base/status.h"

namespace {
struct StatusMessage {
  int code;
  const char* text;  // "%d" stands for the line number
};

// Each text is used as a printf format with one int argument, so it may hold at most one "%d", and
// a literal percent sign must be doubled.
constexpr StatusMessage kStatusMessages[] = {
    {kStatusInvalidTime, "Error in log file at line %d (invalid time?)"},
    {kStatusInvalidDb, "Error in log file at line %d (invalid dB value?)"},
    {kStatusInvalidNote, "Error in log file at line %d (invalid note?)"},
    {kStatusInvalidData, "Error in log file at line %d (invalid data?)"},
    {kStatusMissingSeparator, "Error in log file at line %d (missing separator?)"},
    {kStatusCannotOpenLog, "Cannot open log file"},
    {kStatusMissingStartOfLog, "Missing start of log info into input file"},
    {kStatusCannotOpenTrack, "Cannot open track file"},
    {kStatusInvalidCutOff, "Error in MIDI setup dialog (invalid cut-off note?)"},
    {kStatusCannotCreateMidi, "Cannot create or open midi file"},
    {kStatusTimeCalculation,
     "An error in time calculation occurred and recording has been stopped\n"
     "The resultant MIDI file might be corrupted"},
    {kStatusInvalidTempo, "Error in MIDI setup dialog (invalid tempo?)"},
    {kStatusInvalidTimeSignature, "Error in MIDI setup dialog (invalid time signature?)"},
    {kStatusInvalidKeySignature, "Error in MIDI setup dialog (invalid key signature?)"},
    {kStatusInvalidInstrument, "Error in MIDI setup dialog (invalid instrument?)"},
    {kStatusCannotWriteMidi, "Cannot write midi file"},
    {kStatusAlreadyOpen, "A MIDI recording is already open"},
};
constexpr const char* kUnknownMessage = "Unknown error in log file at line %d";
constexpr const char* kWarningTitle = "Error";
constexpr std::size_t kMessageChars = 256;
}  // namespace

void BuildErrorMessage(int code, int line, char* out, std::size_t outSize) {
  const char* text = kUnknownMessage;
  for (const StatusMessage& message : kStatusMessages) {
    if (message.code == code) text = message.text;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Texts without "%d" simply ignore the extra argument. Output beyond outSize - 1 characters is
  // cut.
  std::snprintf(out, outSize, text, line);
#pragma GCC diagnostic pop
}

void ShowStatusMessage(int code, int line) {
  char message[kMessageChars];
  BuildErrorMessage(code, line, message, sizeof message);
  ShowWarning(kWarningTitle, message);
}
