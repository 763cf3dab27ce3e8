#include "log/held_line.h"

#include <cstring>

#include "base/status.h"
#include "log/log_reader.h"
#include "log/note_names.h"

HeldLineText ReadHeldLine(const char* line, std::size_t length) {
  HeldLineText text{};
  text.m_nStatus = kStatusJudged;
  text.m_bNoteLine = MatchLogLine(line, length, text.m_fields, kNoteLineFields) == kNoteLineFields;
  if (!text.m_bNoteLine) {
    // The classification reads a zero-terminated line of at most a line's room.
    char copy[kLineChars + 1];
    const std::size_t kept = ::strnlen(line, length < kLineChars ? length : kLineChars);
    std::memcpy(copy, line, kept);
    copy[kept] = '\0';
    text.m_information = ClassifyInformationLine(copy);
    if (text.m_information == InformationLine::kMissingSeparator) text.m_nStatus = kStatusMissingSeparator;
    if (text.m_information == InformationLine::kInvalidData) text.m_nStatus = kStatusInvalidData;
    return text;
  }
  text.m_nNoteIndex = FindNoteIndex(text.m_fields.m_chName, text.m_fields.m_nNameLength);
  if (text.m_nNoteIndex < 0) {
    text.m_nStatus = kStatusInvalidNote;
  } else if (text.m_fields.m_nLevel > 0) {
    text.m_nStatus = kStatusInvalidDb;
  }
  return text;
}
