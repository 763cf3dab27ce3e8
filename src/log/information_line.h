// A host line that is no note line: "hh:mm:ss:cc |  INFO> <text>". What its
// text says is read here; what it means for a recording is the parser's.
#ifndef ZELQMIDI_LOG_INFORMATION_LINE_H
#define ZELQMIDI_LOG_INFORMATION_LINE_H

enum class InformationLine {
  kMissingSeparator,  // no bar at all
  kInvalidData,       // no "INFO>" behind the bar and its blanks
  kNoInputSignal,     // "INFO> no input signal": the host hears no tone
  kEndOfLog,          // "INFO> end of logfile"
  kOther,             // any other information ("INFO> start of logfile", ...)
};

// Reads a zero-terminated line that did not match as a note line.
InformationLine ClassifyInformationLine(const char* line);

#endif
