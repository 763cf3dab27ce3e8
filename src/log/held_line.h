// What judging a held line finds in its text alone, before the recording's
// state has a say: a note line's table index and fields, an information
// line's kind, or the failure that refuses the line. The parser judges by
// it, and a live host can ask it before it hands a line in.
#ifndef ZELQMIDI_LOG_HELD_LINE_H
#define ZELQMIDI_LOG_HELD_LINE_H

#include <cstddef>

#include "log/information_line.h"
#include "log/line_matcher.h"

struct HeldLineText {
  int m_nStatus;                  // kStatusJudged, or the failure that refuses the line
  bool m_bNoteLine;               // all eight fields matched
  int m_nNoteIndex;               // a note line's NoteNames index
  LogLineFields m_fields;         // a note line's fields
  InformationLine m_information;  // an information line's kind
};

// Reads a line (which ends at its zero or after `length` characters) as the
// parser judges it. The checks run in the parser's order: a note line's
// name, then its level above 0; an information line's bar, then its "INFO>".
HeldLineText ReadHeldLine(const char* line, std::size_t length);

#endif
