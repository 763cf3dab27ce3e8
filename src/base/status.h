// Status codes. Odd values are failures and carry a message; the even ones
// say how a step went and never reach the error report.
#ifndef ZELQMIDI_BASE_STATUS_H
#define ZELQMIDI_BASE_STATUS_H

enum StatusCode : int {
  kStatusJudged = 0,  // the parser judged the held line
  kStatusInvalidTime = 1,
  kStatusHeld = 2,  // the new line only replaced the held line
  kStatusInvalidDb = 3,
  kStatusEventWritten = 4,  // a line's judgement wrote an event into the note track
  kStatusInvalidNote = 5,
  kStatusRecordingOpen = 6,  // the setup opened the recording
  kStatusInvalidData = 7,
  kStatusMidiWritten = 8,  // the finishing step wrote the MIDI file
  kStatusMissingSeparator = 9,
  kStatusCannotOpenLog = 11,
  kStatusMissingStartOfLog = 17,
  kStatusCannotOpenTrack = 21,
  kStatusInvalidCutOff = 23,
  kStatusCannotCreateMidi = 25,
  kStatusTimeCalculation = 27,
  kStatusInvalidTempo = 29,
  kStatusInvalidTimeSignature = 31,
  kStatusInvalidKeySignature = 33,
  kStatusInvalidInstrument = 35,
  kStatusCannotWriteMidi = 37,
  kStatusAlreadyOpen = 39,
};

// Every failure is odd; the statuses of steps that went well are even.
constexpr bool IsFailure(int status) { return (status & 1) != 0; }

#endif
