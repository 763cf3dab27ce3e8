/*
 * Reads a log line by line through the library's LogReader and sorts its lines into notes, no
 * signal, information and invalid. ReadPitchLog passes over the header, insists on the
 * start-of-log line, then classifies, counts and collects lines until the end-of-log line or the
 * end of the file. ClassifyLogLine gives a single string the same judgement, as both go through
 * ClassifyHeldLine.
 */
#include "tools/zelqmidi/picture/pitch_log.h"

#include <cstring>

#include "log/information_line.h"
#include "log/line_matcher.h"
#include "log/log_layout.h"
#include "log/log_reader.h"
#include "log/note_names.h"
#include "log/time_stamp.h"

namespace {

// A line as the library holds it: at most 127 characters and a zero.
LogLine ClassifyHeldLine(const char (&text)[kLineChars + 1]) {
  // Starts out as kInvalid, so each early return below reports an invalid line.
  LogLine line;
  if (!ReadTimeStamp(text, kLineChars, line.timeCs)) return line;
  LogLineFields fields;
  if (MatchLogLine(text, kLineChars, fields, kNoteLineFields) == kNoteLineFields) {
    line.note = FindNoteIndex(fields.m_chName, fields.m_nNameLength);
    // An unknown note name or a level above 0 dB makes the line invalid, though it has the form of
    // a note line.
    if (line.note < 0 || fields.m_nLevel > 0) return line;
    line.kind = LogLineKind::kNote;
    line.cents = fields.m_nDeviation;
    line.levelDb = fields.m_nLevel;
    return line;
  }
  switch (ClassifyInformationLine(text)) {
    case InformationLine::kMissingSeparator:
    case InformationLine::kInvalidData:
      break;
    case InformationLine::kNoInputSignal:
      line.kind = LogLineKind::kNoSignal;
      break;
    case InformationLine::kEndOfLog:
    case InformationLine::kOther:
      line.kind = LogLineKind::kInfo;
      break;
  }
  return line;
}

// The host heard no tone here, or the line is unreadable: the curve breaks.
bool IsCurveBreak(const LogLine& line) {
  return line.kind == LogLineKind::kNoSignal || line.kind == LogLineKind::kInvalid;
}

}  // namespace

LogLine ClassifyLogLine(const std::string& text) {
  char held[kLineChars + 1] = {};
  // Copies at most kLineChars characters into a zeroed buffer one longer, so the text always ends
  // in a zero.
  std::memcpy(held, text.c_str(), ::strnlen(text.c_str(), kLineChars));
  return ClassifyHeldLine(held);
}

bool ReadPitchLog(const std::string& path, PitchLog& log, std::string& error, const std::string& name) {
  log = PitchLog{};
  const std::string& shown = name.empty() ? path : name;
  LogReader reader;
  if (!reader.Open(path.c_str())) {
    error = "cannot open the log " + shown;
    return false;
  }
  char text[kLineChars + 1];
  const std::string unreadable = "cannot read the log " + shown;
  for (int header = 0; header < kHeaderLines; ++header) {
    const ReadResult result = reader.ReadLine(text);
    if (result == ReadResult::kError) {
      error = unreadable;
      return false;
    }
    if (result == ReadResult::kEnd) break;
  }
  const ReadResult start = reader.ReadLine(text);
  if (start == ReadResult::kError) {
    error = unreadable;
    return false;
  }
  if (start == ReadResult::kEnd || !IsStartOfLogLine(text)) {
    error = "the log " + shown + " has no start-of-log line as its seventh line";
    return false;
  }
  while (!reader.ReachedEnd()) {
    const ReadResult result = reader.ReadLine(text);
    if (result == ReadResult::kError) {
      error = unreadable;
      return false;
    }
    if (result == ReadResult::kEnd) break;
    const LogLine line = ClassifyHeldLine(text);
    ++log.lineCount;
    // Of neighbouring breaks only the first is kept: no signal, invalid, no signal adds one entry
    // here but three to the counts.
    if (!IsCurveBreak(line) || log.lines.empty() || !IsCurveBreak(log.lines.back())) log.lines.push_back(line);
    if (line.kind == LogLineKind::kNote) ++log.noteLines;
    if (line.kind == LogLineKind::kNoSignal) ++log.noSignalLines;
    if (line.kind == LogLineKind::kInvalid) ++log.invalidLines;
    // Tested last, so the end-of-log line itself is still counted.
    if (IsEndOfLogLine(text)) break;
  }
  return true;
}
