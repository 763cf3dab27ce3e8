// The conversion of a finished host log into a MIDI file beside it.
#include "log/log_conversion.h"

#include <cstring>
#include <memory>
#include <new>

#include "interface/error_report.h"
#include "interface/status.h"
#include "log/event_recorder.h"
#include "midi/midi_file.h"
#include "midi/recorder_state.h"
#include "midi/recording_setup.h"
#include "zelqmidi/zelqmidi.h"

namespace {
constexpr int kHeaderLines = 6;
constexpr std::size_t kInfoOffset = 15;  // where the text stands behind "hh:mm:ss:cc |  "
constexpr char kStartOfLog[] = "INFO> start of logfile";
constexpr char kEndOfLog[] = "INFO> end of logfile";
constexpr char kLogSuffix[] = ".log";
constexpr char kMidiSuffix[] = ".mid";

template <std::size_t N>
bool HasTextAtInfoOffset(const char* line, const char (&text)[N]) {
  return std::memchr(line, '\0', kInfoOffset) == nullptr && std::strncmp(line + kInfoOffset, text, N - 1) == 0;
}

// Reads the log behind its start line into the recording; the status of the
// first failure, or 0 when the log was read to its end-of-log line or its end.
int ReadLogIntoRecording(LogReader& log) {
  char line[kLineChars + 1];
  for (int header = 0; header < kHeaderLines; ++header) {
    const ReadResult result = log.ReadLine(line);
    if (result == ReadResult::kError) return kStatusCannotOpenLog;
    if (result == ReadResult::kEnd) return kStatusMissingStartOfLog;
  }
  const ReadResult start = log.ReadLine(line);
  if (start == ReadResult::kError) return kStatusCannotOpenLog;
  if (start == ReadResult::kEnd || !HasTextAtInfoOffset(line, kStartOfLog)) return kStatusMissingStartOfLog;
  std::memcpy(g_recorder.m_chPrevLine, line, sizeof line);

  while (!log.ReachedEnd()) {
    const ReadResult result = log.ReadLine(line);
    if (result == ReadResult::kError) return kStatusCannotOpenLog;
    if (result == ReadResult::kEnd) break;
    if (RecordMidiEvent(line) < 0) return -1;  // reported, and torn down
    if (HasTextAtInfoOffset(line, kEndOfLog)) break;
  }
  return 0;
}
}  // namespace

std::size_t BuildMidiFileName(const char* logFileName, char* out, std::size_t outSize) {
  const char* suffix = std::strstr(logFileName, kLogSuffix);
  const std::size_t stem = suffix != nullptr ? static_cast<std::size_t>(suffix - logFileName) : std::strlen(logFileName);
  const std::size_t needed = stem + sizeof kMidiSuffix - 1;
  if (needed < outSize) {
    std::memcpy(out, logFileName, stem);
    std::memcpy(out + stem, kMidiSuffix, sizeof kMidiSuffix);
  }
  return needed;
}

int LogToMidi(const char* logFileName) {
  RecorderState& state = g_recorder;
  if (IsRecordingOpen()) {
    // A live recording is open and goes on untouched.
    ShowStatusMessage(kStatusAlreadyOpen);
    return -1;
  }
  const int setup = BeginRecording();
  if (setup != kStatusRecordingOpen) {
    ReportError(setup);
    return -1;
  }
  // Every conversion reads with a fresh reader, whatever an earlier one left.
  if (logFileName == nullptr || !state.m_logFile.Open(logFileName)) {
    ReportError(kStatusCannotOpenLog);
    return -1;
  }
  state.m_nLine = 6;

  const int read = ReadLogIntoRecording(state.m_logFile);
  if (read < 0) return -1;
  if (read != 0) {
    ReportError(read);
    return -1;
  }
  state.m_logFile.Close();
  EndSoundingNote();

  const std::size_t nameChars = BuildMidiFileName(logFileName, nullptr, 0) + 1;
  std::unique_ptr<char[]> midiFileName(new (std::nothrow) char[nameChars]);
  if (!midiFileName) {
    ReportError(kStatusCannotCreateMidi);
    return -1;
  }
  BuildMidiFileName(logFileName, midiFileName.get(), nameChars);
  const int finished = FinishMidiFile(midiFileName.get());
  if (finished != kStatusMidiWritten) {
    ReportError(finished);
    return -1;
  }
  return state.m_nLine;
}
