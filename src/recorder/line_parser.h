#ifndef ZELQMIDI_RECORDER_LINE_PARSER_H
#define ZELQMIDI_RECORDER_LINE_PARSER_H

#include <cstdint>

#include "recorder/recorder_state.h"

constexpr std::int32_t kNoteSilence = 0;
constexpr std::int32_t kNoteNoEvent = 998;
constexpr std::int32_t kNoteEndOfLog = 999;

// Applies the time window to the new line and, when it is accepted, judges
// the held line. Returns kStatusJudged (time and note set; velocity and bend
// for a new note), kStatusHeld (the line was only held) or the failure of the
// line: kStatusInvalidTime, kStatusInvalidDb, kStatusInvalidNote,
// kStatusInvalidData or kStatusMissingSeparator.
// Reads m_nDeltaCents and m_ndB anew for every line.
int ParseLogLine(RecorderState& state, const char* line, std::int32_t& time, std::int32_t& note, std::int32_t& velocity,
                 std::int32_t& bend);

#endif
