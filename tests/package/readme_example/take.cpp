// take.cpp: a live recording of four host lines into take.mid.
#include <zelqmidi/zelqmidi.h>

#include <cstdio>

int main() {
  // The settings read at the start are written before StartMidiRecord.
  m_nTempo = 100;                                      // quarter notes per minute: a grid of 48 ticks
  m_nInstrument = 73;                                  // General MIDI program 73: flute
  m_nPitch = 1;                                        // no pitch bends (0 turns them on)
  std::snprintf(m_chLow, sizeof m_chLow, "%s", "E3");  // lowest note accepted

  if (StartMidiRecord() != 1) return 1;  // the failure has been shown
  const char* lines[] = {
      "00:00:00:20 | 220.38 Hz | A4 | 3 | -20",
      "00:00:00:40 | 220.64 Hz | A4 | 5 | -21",
      "00:00:00:60 |  INFO> no input signal",
      "00:00:00:80 |  INFO> no input signal",
  };
  for (const char* line : lines) {
    if (RecordMidiEvent(line) < 0) return 1;  // the failure ended the recording
  }
  const int noteChanges = StopMidiRecord("take.mid");
  if (noteChanges < 0) return 1;
  std::printf("take.mid: %d note changes\n", noteChanges);
  return 0;
}
