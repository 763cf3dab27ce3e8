#include "tools/zelqmidi/commands/listen_recording.h"

#include "zelqmidi/zelqmidi.h"

bool Take::Hand(const std::string& line, bool startsNote) {
  if (m_log != nullptr) m_log->WriteLine(line);
  const int result = RecordMidiEvent(line.c_str());
  if (result < 0) return false;
  // An event was written for the line handed in before this one: a note
  // when that line starts one, else a silence.
  if (result == 1 && m_previousWasNote) ++m_notes;
  m_previousWasNote = startsNote;
  return true;
}

void AbandonRecording() {
  SetWarningHandler([](const char*, const char*) {});
  StopMidiRecord(nullptr);
  SetWarningHandler(nullptr);
}

bool HandLines(Take& take, std::vector<HandedLine>& lines) {
  for (const HandedLine& line : lines) {
    if (!take.Hand(line.text, line.startsNote)) return false;
  }
  lines.clear();
  return true;
}
