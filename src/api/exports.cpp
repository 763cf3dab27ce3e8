// The library's surface: the eleven settings the host writes and the six
// functions it calls. Every failure is reported here, once, with the
// teardown first.
#include <cstring>

#include "api/library_state.h"
#include "base/platform.h"
#include "base/status.h"
#include "base/status_messages.h"
#include "midi/midi_file.h"
#include "recorder/event_recorder.h"
#include "recorder/log_conversion.h"
#include "recorder/recording_setup.h"
#include "recorder/teardown.h"
#include "zelqmidi/zelqmidi.h"

namespace {
constexpr int kDefaultTempo = 100;  // quarter notes per minute
constexpr int kDefaultSignNum = 4;  // 4/4
constexpr int kDefaultSignDen = 2;  // a power of two: quarter notes
constexpr int kDefaultAccidentals = 0;
constexpr int kDefaultSharpFlat = 0;    // sharps
constexpr int kDefaultMajorMinor = 0;   // major
constexpr int kDefaultInstrument = 0;   // piano
constexpr int kDefaultPitch = 1;        // no pitch bends
constexpr int kDefaultDeltaCents = 25;  // cents that start a new note
constexpr int kDefaultDb = -40;         // the level threshold, dB
constexpr char kDefaultLow[8] = "E3";   // the lowest note accepted

constexpr unsigned int kLibraryNumber = 0x5A514D31;  // "ZQM1"
constexpr char kLiveStartLine[] = "00:00:00:00 |  INFO> start of logfile>";
}  // namespace

int m_nTempo = kDefaultTempo;
int m_nSignNum = kDefaultSignNum;
int m_nSignDen = kDefaultSignDen;
int m_nAccidentals = kDefaultAccidentals;
int m_nSharpFlat = kDefaultSharpFlat;
int m_nMajorMinor = kDefaultMajorMinor;
int m_nInstrument = kDefaultInstrument;
int m_nPitch = kDefaultPitch;
int m_nDeltaCents = kDefaultDeltaCents;
int m_ndB = kDefaultDb;
char m_chLow[8] = "E3";

// Zero-initialised at load, with its files closed.
RecorderState g_recorder{};

void RestoreDefaultSettings() {
  m_nTempo = kDefaultTempo;
  m_nSignNum = kDefaultSignNum;
  m_nSignDen = kDefaultSignDen;
  m_nAccidentals = kDefaultAccidentals;
  m_nSharpFlat = kDefaultSharpFlat;
  m_nMajorMinor = kDefaultMajorMinor;
  m_nInstrument = kDefaultInstrument;
  m_nPitch = kDefaultPitch;
  m_nDeltaCents = kDefaultDeltaCents;
  m_ndB = kDefaultDb;
  std::memcpy(m_chLow, kDefaultLow, sizeof m_chLow);
}

void ReportError(int code) {
  // The teardown comes first: when the user sees the message, no file of
  // the recording is open and no temporary file is left.
  TearDownRecording(g_recorder);
  ShowStatusMessage(code, g_recorder.m_nLine);
}

int StartMidiRecord() {
  if (IsRecordingOpen(g_recorder)) {
    // The open recording goes on untouched, so no teardown.
    ShowStatusMessage(kStatusAlreadyOpen, g_recorder.m_nLine);
    return 0;
  }
  const int status = BeginRecording(g_recorder);
  if (status != kStatusRecordingOpen) {
    ReportError(status);
    return 0;
  }
  std::memcpy(g_recorder.m_chPrevLine, kLiveStartLine, sizeof kLiveStartLine);
  return 1;
}

int RecordMidiEvent(const char* line) {
  if (!IsRecordingOpen(g_recorder)) return -1;  // never started, or a failure already ended it
  const int status = RecordLine(g_recorder, line != nullptr ? line : "");
  if (IsFailure(status)) {
    ReportError(status);
    return -1;
  }
  return status == kStatusEventWritten ? 1 : 0;
}

int StopMidiRecord(const char* midiFileName) {
  if (!IsRecordingOpen(g_recorder)) return -1;  // never started, or a failure already ended it
  EndSoundingNote(g_recorder);
  const int status = FinishMidiFile(g_recorder, midiFileName);
  if (status != kStatusMidiWritten) {
    ReportError(status);
    return -1;
  }
  return g_recorder.m_nNoteCount;
}

int LogToMidi(const char* logFileName) {
  if (IsRecordingOpen(g_recorder)) {
    // A live recording is open and goes on untouched.
    ShowStatusMessage(kStatusAlreadyOpen, g_recorder.m_nLine);
    return -1;
  }
  const int status = ConvertLogFile(g_recorder, logFileName);
  if (status != kStatusMidiWritten) {
    ReportError(status);
    return -1;
  }
  return g_recorder.m_nLine;
}

unsigned int GetNumber() { return kLibraryNumber; }

void SetWarningHandler(void (*handler)(const char* title, const char* text)) { InstallWarningHandler(handler); }
