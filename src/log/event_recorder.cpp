// The exported per-line entry: every line of a recording reaches the note
// track through here, live and in a conversion alike.
#include "log/event_recorder.h"

#include "interface/error_report.h"
#include "interface/status.h"
#include "log/line_parser.h"
#include "log/quantiser.h"
#include "midi/note_writer.h"
#include "midi/recorder_state.h"
#include "midi/track_writer.h"
#include "zelqmidi/zelqmidi.h"

namespace {
constexpr std::uint8_t kNoteOffOnNoteTrack = 0x80 | kNoteTrack;

void WriteEndNoteOff(std::uint32_t delta) {
  WriteTrackValue(delta, 0, kNoteTrack);
  WriteTrackBytes(kNoteTrack, kNoteOffOnNoteTrack);
  WriteTrackValue(static_cast<std::uint32_t>(g_recorder.m_nCurrentNote), 1, kNoteTrack);
  WriteTrackValue(0, 1, kNoteTrack);
  g_recorder.m_bNoteOnLast = 0;
}
}  // namespace

int RecordMidiEvent(const char* line) {
  RecorderState& state = g_recorder;
  if (!IsRecordingOpen()) return -1;  // never started, or a failure already ended it

  std::int32_t time = 0;
  std::int32_t note = kNoteNoEvent;
  std::int32_t velocity = 0;
  std::int32_t bend = 0;
  const int status = ParseLogLine(line != nullptr ? line : "", time, note, velocity, bend);
  if ((status & 1) != 0) {
    ReportError(status);
    return -1;
  }
  if (status == kStatusHeld) return 0;
  if (state.m_bFirstEvent != 0) {
    // The first result only marks the start. A note it names is forgotten, so
    // that the next judged line of that note starts it.
    state.m_bFirstEvent = 0;
    if (note >= 1 && note <= 127) state.m_nLastPitch = 0;
    return 0;
  }
  if (note == kNoteNoEvent) return 0;

  const std::int32_t delta = ComputeDeltaTicks(time);
  if (delta == 0) {
    ReportError(kStatusTimeCalculation);
    return -1;
  }
  if (note == kNoteEndOfLog) {
    WriteEndNoteOff(static_cast<std::uint32_t>(delta));  // neither counted nor ending the note
    return 1;
  }
  WriteNoteEvent(kNoteTrack, static_cast<std::uint32_t>(delta), note, velocity, bend);
  ++state.m_nNoteCount;
  return 1;
}

void EndSoundingNote() {
  RecorderState& state = g_recorder;
  if (state.m_bNoteOnLast == 0) return;
  std::int32_t delta = ComputeDeltaTicks(state.m_nLastTime);
  if (delta == 0) {
    delta = state.m_nQuantum;
    state.m_nTotalTicks += delta;
  }
  WriteEndNoteOff(static_cast<std::uint32_t>(delta));
}
