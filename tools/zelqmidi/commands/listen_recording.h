// The recording of one take: the lines handed to the library and, with
// --log, to the log, and the recording abandoned after a failure.
#ifndef ZELQMIDI_TOOLS_COMMANDS_LISTEN_RECORDING_H
#define ZELQMIDI_TOOLS_COMMANDS_LISTEN_RECORDING_H

#include <string>
#include <vector>

#include "tools/zelqmidi/common/log_file.h"
#include "tools/zelqmidi/listen/grid_lines.h"

// One recording: every line goes to the library and, with --log, into the
// log file, in the same order, so the log converts to the same notes.
class Take {
 public:
  explicit Take(LogFile* log) : m_log(log) {}

  // False when the library failed; it has shown why and ended the recording.
  bool Hand(const std::string& line, bool startsNote);
  int notes() const { return m_notes; }
  // The lines so far reach the system: a run killed at once leaves them for
  // the next run to recover.
  void Flush() {
    if (m_log != nullptr) m_log->Flush();
  }

 private:
  LogFile* m_log;  // null without --log
  bool m_previousWasNote = false;
  int m_notes = 0;
};

// Ends the open recording without a file and without the library's message,
// after a failure of our own has been told.
void AbandonRecording();

// Hands the lines that are due to the library and the log; false when the
// library failed.
bool HandLines(Take& take, std::vector<HandedLine>& lines);

#endif
