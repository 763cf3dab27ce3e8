// The exported settings and the functions of a live recording.
#include <cstring>

#include "interface/error_report.h"
#include "interface/platform.h"
#include "interface/status.h"
#include "log/event_recorder.h"
#include "midi/midi_file.h"
#include "midi/recorder_state.h"
#include "midi/recording_setup.h"
#include "zelqmidi/zelqmidi.h"

int m_nTempo = 100;
int m_nSignNum = 4;
int m_nSignDen = 2;
int m_nAccidentals = 0;
int m_nSharpFlat = 0;
int m_nMajorMinor = 0;
int m_nInstrument = 0;
int m_nPitch = 1;
int m_nDeltaCents = 25;
int m_ndB = -40;
char m_chLow[8] = "E3";

namespace {
constexpr unsigned int kLibraryNumber = 0x5A514D31;  // "ZQM1"
constexpr char kLiveStartLine[] = "00:00:00:00 |  INFO> start of logfile>";
}  // namespace

int StartMidiRecord() {
  if (IsRecordingOpen()) {
    // The open recording goes on untouched, so no teardown.
    ShowStatusMessage(kStatusAlreadyOpen);
    return 0;
  }
  const int status = BeginRecording();
  if (status != kStatusRecordingOpen) {
    ReportError(status);
    return 0;
  }
  std::memcpy(g_recorder.m_chPrevLine, kLiveStartLine, sizeof kLiveStartLine);
  return 1;
}

int StopMidiRecord(const char* midiFileName) {
  if (!IsRecordingOpen()) return -1;  // never started, or a failure already ended it
  EndSoundingNote();
  const int status = FinishMidiFile(midiFileName);
  if (status != kStatusMidiWritten) {
    ReportError(status);
    return -1;
  }
  return g_recorder.m_nNoteCount;
}

unsigned int GetNumber() { return kLibraryNumber; }

void SetWarningHandler(void (*handler)(const char* title, const char* text)) { InstallWarningHandler(handler); }
