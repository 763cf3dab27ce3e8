#include "recorder/log_conversion.h"

#include <cstring>
#include <memory>
#include <new>

#include "base/status.h"
#include "log/log_layout.h"
#include "log/midi_file_name.h"
#include "midi/midi_file.h"
#include "recorder/event_recorder.h"
#include "recorder/recording_setup.h"

namespace {
// Reads the log behind its start line into the recording; the status of the
// first failure, or 0 when the log was read to its end-of-log line or its end.
int ReadLogIntoRecording(RecorderState& state) {
  LogReader& log = state.m_logFile;
  char line[kLineChars + 1];
  for (int header = 0; header < kHeaderLines; ++header) {
    const ReadResult result = log.ReadLine(line);
    if (result == ReadResult::kError) return kStatusCannotOpenLog;
    if (result == ReadResult::kEnd) return kStatusMissingStartOfLog;
  }
  const ReadResult start = log.ReadLine(line);
  if (start == ReadResult::kError) return kStatusCannotOpenLog;
  if (start == ReadResult::kEnd || !IsStartOfLogLine(line)) return kStatusMissingStartOfLog;
  std::memcpy(state.m_chPrevLine, line, sizeof line);

  while (!log.ReachedEnd()) {
    const ReadResult result = log.ReadLine(line);
    if (result == ReadResult::kError) return kStatusCannotOpenLog;
    if (result == ReadResult::kEnd) break;
    const int recorded = RecordLine(state, line);
    if (IsFailure(recorded)) return recorded;
    if (IsEndOfLogLine(line)) break;
  }
  return 0;
}
}  // namespace

int ConvertLogFile(RecorderState& state, const char* logFileName) {
  const int setup = BeginRecording(state);
  if (setup != kStatusRecordingOpen) return setup;
  // Every conversion reads with a fresh reader, whatever an earlier one left.
  if (logFileName == nullptr || !state.m_logFile.Open(logFileName)) return kStatusCannotOpenLog;
  state.m_nLine = kHeaderLines;

  const int read = ReadLogIntoRecording(state);
  if (read != 0) return read;
  state.m_logFile.Close();
  EndSoundingNote(state);

  const std::size_t nameChars = BuildMidiFileName(logFileName, nullptr, 0) + 1;
  std::unique_ptr<char[]> midiFileName(new (std::nothrow) char[nameChars]);
  if (!midiFileName) return kStatusCannotCreateMidi;
  BuildMidiFileName(logFileName, midiFileName.get(), nameChars);
  return FinishMidiFile(state, midiFileName.get());
}
