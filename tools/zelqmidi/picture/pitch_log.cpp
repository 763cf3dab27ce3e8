#include "tools/zelqmidi/picture/pitch_log.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

constexpr std::size_t kLineRoom = 127;     // characters a read delivers at most
constexpr std::size_t kInfoOffset = 15;    // where an information text begins
constexpr int kHeaderLines = 6;
constexpr const char* kStartOfLog = "INFO> start of logfile";
constexpr const char* kEndOfLog = "INFO> end of logfile";
constexpr const char* kNoSignal = "INFO> no input signal";

bool StartsWith(const std::string& text, std::size_t offset, const char* literal) {
  return text.size() >= offset && text.compare(offset, std::strlen(literal), literal) == 0;
}

// Reads the fields of "%u:%u:%u:%u | %f Hz | %s | %d | %d" the way formatted
// input does: a blank skips any white space, other characters must come next,
// every field skips the white space in front of it. Numbers too large
// saturate instead of overflowing.
class LineMatcher {
 public:
  explicit LineMatcher(const std::string& text) : m_text(text.c_str()) {}

  bool Unsigned(std::uint32_t& value) {
    SkipSpace();
    std::size_t pos = m_pos;
    bool negative = m_text[pos] == '-';
    if (m_text[pos] == '-' || m_text[pos] == '+') ++pos;
    if (!std::isdigit(static_cast<unsigned char>(m_text[pos]))) return false;
    std::uint64_t magnitude = 0;
    bool tooLarge = false;
    for (; std::isdigit(static_cast<unsigned char>(m_text[pos])); ++pos) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(m_text[pos] - '0');
      if (magnitude > UINT32_MAX) {
        tooLarge = true;
        magnitude = UINT32_MAX;
      }
    }
    // A minus sign negates modulo 2^32 while the magnitude fits 32 bits.
    std::uint32_t fitted = static_cast<std::uint32_t>(magnitude);
    value = tooLarge ? UINT32_MAX : negative ? 0u - fitted : fitted;
    m_pos = pos;
    return true;
  }

  bool Signed(int& value) {
    SkipSpace();
    char* end = nullptr;
    long long parsed = std::strtoll(m_text + m_pos, &end, 10);
    if (end == m_text + m_pos) return false;
    if (parsed > INT_MAX) parsed = INT_MAX;
    if (parsed < INT_MIN) parsed = INT_MIN;
    value = static_cast<int>(parsed);
    Advance(end);
    return true;
  }

  bool Float() {
    SkipSpace();
    char* end = nullptr;
    (void)std::strtof(m_text + m_pos, &end);
    if (end == m_text + m_pos) return false;
    Advance(end);
    return true;
  }

  bool Word(std::string& word) {
    SkipSpace();
    std::size_t start = m_pos;
    while (m_text[m_pos] != '\0' && !std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    word.assign(m_text + start, m_pos - start);
    return m_pos > start;
  }

  bool Literal(const char* literal) {
    for (std::size_t i = 0; literal[i] != '\0'; ++i) {
      if (m_text[m_pos] != literal[i]) return false;
      ++m_pos;
    }
    return true;
  }

  // The " | " of the pattern.
  bool Separator() {
    SkipSpace();
    if (!Literal("|")) return false;
    SkipSpace();
    return true;
  }

  void SkipSpace() {
    while (m_text[m_pos] != '\0' && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
  }

 private:
  void Advance(const char* end) { m_pos = static_cast<std::size_t>(end - m_text); }

  const char* m_text;
  std::size_t m_pos = 0;
};

// Lines as the conversion reads them: split at line feeds (a carriage return
// before one is dropped), each cut into pieces of at most 127 characters.
class LineSource {
 public:
  explicit LineSource(std::istream& in) : m_in(in) {}

  bool Next(std::string& line) {
    if (m_pending.empty() && !m_pieceEndsLine) {
      if (!std::getline(m_in, m_pending)) return false;
      if (!m_pending.empty() && m_pending.back() == '\r') m_pending.pop_back();
      m_hadLineEnd = !m_in.eof();
      m_pieceEndsLine = true;
    }
    if (m_pending.size() >= kLineRoom) {
      line = m_pending.substr(0, kLineRoom);
      m_pending.erase(0, kLineRoom);
      // What follows the piece is the next line, empty when the line ended
      // right behind it; at the end of the file nothing follows.
      if (m_pending.empty() && !m_hadLineEnd) m_pieceEndsLine = false;
      return true;
    }
    line.swap(m_pending);
    m_pending.clear();
    m_pieceEndsLine = false;
    return true;
  }

 private:
  std::istream& m_in;
  std::string m_pending;
  bool m_pieceEndsLine = false;  // m_pending still holds a (possibly empty) line
  bool m_hadLineEnd = false;
};

}  // namespace


LogLine ClassifyLogLine(const std::string& rawText) {
  // The line is text up to its first zero byte, as a C string would be.
  const std::string text = rawText.substr(0, rawText.find('\0'));
  LogLine line;
  LineMatcher matcher(text);
  std::uint32_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  if (!matcher.Unsigned(hours) || !matcher.Literal(":") || !matcher.Unsigned(minutes) ||
      !matcher.Literal(":") || !matcher.Unsigned(seconds) || !matcher.Literal(":") ||
      !matcher.Unsigned(hundredths) || hours > 23 || minutes > 59 || seconds > 59 || hundredths > 99) {
    return line;
  }
  line.timeCs = static_cast<std::int32_t>(((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths);

  std::string name;
  int cents = 0, level = 0;
  bool noteLine = matcher.Separator() && matcher.Float() && (matcher.SkipSpace(), matcher.Literal("Hz")) &&
                  matcher.Separator() && matcher.Word(name) && matcher.Separator() && matcher.Signed(cents) &&
                  matcher.Separator() && matcher.Signed(level);
  if (noteLine) {
    line.note = NoteIndexOf(name);
    if (line.note < 0 || level > 0) return line;
    line.kind = LogLineKind::kNote;
    line.cents = cents;
    line.levelDb = level;
    return line;
  }

  std::size_t bar = text.find('|');
  if (bar == std::string::npos) return line;
  std::size_t info = text.find_first_not_of(' ', bar + 1);
  if (info == std::string::npos || !StartsWith(text, info, "INFO>")) return line;
  line.kind = StartsWith(text, info, kNoSignal) ? LogLineKind::kNoSignal : LogLineKind::kInfo;
  return line;
}

bool ReadPitchLog(const std::string& path, PitchLog& log, std::string& error) {
  log = PitchLog{};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the log " + path;
    return false;
  }
  LineSource source(in);
  std::string text;
  for (int header = 0; header < kHeaderLines; ++header) {
    if (!source.Next(text)) break;
  }
  if (!source.Next(text) || !StartsWith(text, kInfoOffset, kStartOfLog)) {
    error = "the log " + path + " has no start-of-log line as its seventh line";
    return false;
  }
  while (source.Next(text)) {
    LogLine line = ClassifyLogLine(text);
    log.lines.push_back(line);
    if (line.kind == LogLineKind::kNote) ++log.noteLines;
    if (line.kind == LogLineKind::kNoSignal) ++log.noSignalLines;
    if (line.kind == LogLineKind::kInvalid) ++log.invalidLines;
    if (StartsWith(text, kInfoOffset, kEndOfLog)) break;
  }
  if (in.bad()) {
    error = "cannot read the log " + path;
    return false;
  }
  return true;
}
