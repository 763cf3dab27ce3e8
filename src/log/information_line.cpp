/*
 * Sorts a line by what follows its first bar, testing the general tag before the specific
 * messages.
 */
#include "log/information_line.h"

#include <cstddef>
#include <cstring>

namespace {
constexpr char kInfoTag[] = "INFO>";
constexpr char kNoInputSignal[] = "INFO> no input signal";
constexpr char kEndOfLog[] = "INFO> end of logfile";

template <std::size_t N>
bool BeginsWith(const char* text, const char (&literal)[N]) {
  // N counts the literal's terminating zero; leaving it out makes this a prefix test, so "INFO>
  // end of logfile>" still matches kEndOfLog.
  return std::strncmp(text, literal, N - 1) == 0;
}
}  // namespace

InformationLine ClassifyInformationLine(const char* line) {
  const char* bar = std::strchr(line, '|');
  if (bar == nullptr) return InformationLine::kMissingSeparator;
  const char* text = bar + 1;
  while (*text == ' ') ++text;
  if (!BeginsWith(text, kInfoTag)) return InformationLine::kInvalidData;
  if (BeginsWith(text, kNoInputSignal)) return InformationLine::kNoInputSignal;
  if (BeginsWith(text, kEndOfLog)) return InformationLine::kEndOfLog;
  return InformationLine::kOther;
}
