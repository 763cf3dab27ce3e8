#include "recorder/line_parser.h"

#include <cstring>
#include <limits>

#include "base/status.h"
#include "log/held_line.h"
#include "log/information_line.h"
#include "log/line_matcher.h"
#include "log/time_stamp.h"
#include "zelqmidi/zelqmidi.h"

namespace {
constexpr std::int32_t kLowestLevelDb = -60;  // levels below give the smallest velocity
constexpr std::int32_t kMinVelocity = 1;      // a note-on with velocity 0 would be a note-off
constexpr double kBendCentre = 8192.0;        // of the 14-bit pitch-bend range
constexpr double kBendMax = 16383.0;

void HoldLine(RecorderState& state, const char* line, std::size_t length) {
  std::memcpy(state.m_chPrevLine, line, length);
  state.m_chPrevLine[length] = '\0';
}

void ApplySilenceRule(RecorderState& state, std::int32_t& note) {
  if (state.m_bSilence != 0) {
    note = kNoteNoEvent;
    return;
  }
  note = kNoteSilence;
  state.m_nLastPitch = 0;
  state.m_bSilence = 1;
}

// The pitch bend, packed so that its big-endian form is the MIDI data: low
// seven bits first, then the high seven. Deviations beyond +-200 cents are
// held at the ends of the range rather than wrapped into the wrong direction.
std::int32_t ComputePackedBend(const RecorderState& state, std::int32_t deviation) {
  double bend = static_cast<double>(deviation) * static_cast<double>(state.m_fBendPerCent) + kBendCentre;
  if (bend < 0.0) bend = 0.0;
  if (bend > kBendMax) bend = kBendMax;
  const auto b = static_cast<std::int32_t>(bend);
  return ((b & 0x7F) << 8) | ((b >> 7) & 0x7F);
}

int JudgeInformationLine(RecorderState& state, InformationLine information, std::int32_t& note) {
  switch (information) {
    case InformationLine::kNoInputSignal:
      ApplySilenceRule(state, note);
      break;
    case InformationLine::kEndOfLog:
      note = kNoteEndOfLog;
      break;
    case InformationLine::kOther:
    case InformationLine::kMissingSeparator:  // refused by ReadHeldLine before
    case InformationLine::kInvalidData:
      note = kNoteNoEvent;
      break;
  }
  return kStatusJudged;
}

// A note line whose name and level ReadHeldLine accepted.
int JudgeNoteLine(RecorderState& state, const HeldLineText& text, std::int32_t& note, std::int32_t& velocity,
                  std::int32_t& bend) {
  const LogLineFields& fields = text.m_fields;
  const int index = text.m_nNoteIndex;
  if (fields.m_nLevel < m_ndB || index < state.m_nLowIndex) {
    ApplySilenceRule(state, note);
    return kStatusJudged;
  }
  const std::int64_t pitch = static_cast<std::int64_t>(index) * 100 + fields.m_nDeviation;
  const std::int64_t change = state.m_nLastPitch - pitch;
  if (static_cast<std::int64_t>(m_nDeltaCents) > (change < 0 ? -change : change)) {
    note = kNoteNoEvent;  // the last note (or the silence) goes on
    return kStatusJudged;
  }
  state.m_nLastPitch = pitch;
  const std::int32_t level = fields.m_nLevel < kLowestLevelDb ? kLowestLevelDb : fields.m_nLevel;
  velocity = 2 * level + 120;
  if (velocity < kMinVelocity) velocity = kMinVelocity;
  bend = ComputePackedBend(state, fields.m_nDeviation);
  state.m_bSilence = 0;
  note = index;
  return kStatusJudged;
}
}  // namespace

int ParseLogLine(RecorderState& state, const char* line, std::int32_t& time, std::int32_t& note, std::int32_t& velocity,
                 std::int32_t& bend) {
  // The count runs over the library's whole life; it stops rather than wraps.
  if (state.m_nLine < std::numeric_limits<std::int32_t>::max()) ++state.m_nLine;

  const std::size_t length = ::strnlen(line, kLineChars);
  std::int32_t lineTime = 0;
  if (!ReadTimeStamp(line, length, lineTime)) return kStatusInvalidTime;

  // A line inside the window only replaces the held line; the window is the
  // grid step in centiseconds, formed exactly from the single-precision tick.
  const double window = static_cast<double>(state.m_nQuantum) * static_cast<double>(state.m_fCsPerTick);
  if (window > static_cast<double>(lineTime - state.m_nLastTime)) {
    HoldLine(state, line, length);
    return kStatusHeld;
  }

  // Accepted: the held line is judged, and the new line is held from now on,
  // whatever the judgement gives.
  char judged[kLineChars + 1];
  std::memcpy(judged, state.m_chPrevLine, sizeof judged);
  HoldLine(state, line, length);
  time = state.m_nLastTime;
  state.m_nLastTime = lineTime;

  const HeldLineText text = ReadHeldLine(judged, kLineChars);
  if (IsFailure(text.m_nStatus)) return text.m_nStatus;
  if (!text.m_bNoteLine) return JudgeInformationLine(state, text.m_information, note);
  return JudgeNoteLine(state, text, note, velocity, bend);
}
