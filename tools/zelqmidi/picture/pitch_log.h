// The host's log as the piano roll sees it: every line after the start-of-log
// line, with its own time stamp, read by the library's own reader, layout and
// line matcher, the way a conversion reads the file (six header lines, the
// start-of-log line, log lines up to the end-of-log line; a line of 127
// characters or more is read as several lines).
#ifndef ZELQMIDI_TOOLS_PICTURE_PITCH_LOG_H
#define ZELQMIDI_TOOLS_PICTURE_PITCH_LOG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class LogLineKind {
  kNote,      // a note line naming a known note
  kNoSignal,  // "INFO> no input signal": the host hears no tone
  kInfo,      // any other information line (start, end of log, ...)
  kInvalid,   // a line a conversion would refuse
};

struct LogLine {
  LogLineKind kind = LogLineKind::kInvalid;
  std::int32_t timeCs = 0;  // the line's own time stamp, centiseconds
  int note = 0;             // kNote only: MIDI note number
  int cents = 0;            // kNote only: deviation from the note
  int levelDb = 0;          // kNote only
};

struct PitchLog {
  // The log lines behind the start-of-log line that the picture needs, in
  // order: a no-signal or invalid line right after another one only breaks
  // the curve again and is counted, not kept, so a log that is one endless
  // unreadable line takes no memory.
  std::vector<LogLine> lines;
  long long lineCount = 0;  // every line read, kept or not
  long long noteLines = 0;
  long long noSignalLines = 0;
  long long invalidLines = 0;
};

// Classifies one log line as the line parser judges it (the pattern
// "%u:%u:%u:%u | %f Hz | %s | %d | %d"); a line without a valid time stamp is
// kInvalid. The line is its text up to its first zero byte and at most 127
// characters, as a recording reads it.
LogLine ClassifyLogLine(const std::string& text);

// Reads a log file. False, with a message in `error` that calls the file
// `name` (the path when empty), when the file cannot be read or its seventh
// line is not the start-of-log line.
bool ReadPitchLog(const std::string& path, PitchLog& log, std::string& error, const std::string& name = {});

#endif
