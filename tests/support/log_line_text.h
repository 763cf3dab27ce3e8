// Host lines as the tests write them: "00:00:00:20 | 440.00 Hz | A4 | +3 | -20"
// and "00:00:00:60 |  INFO> no input signal", with times in centiseconds.
#ifndef ZELQMIDI_TESTS_LOG_LINE_TEXT_H
#define ZELQMIDI_TESTS_LOG_LINE_TEXT_H

#include <cstdio>
#include <string>

inline std::string Stamp(int centiseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", centiseconds / 360000, centiseconds / 6000 % 60,
                centiseconds / 100 % 60, centiseconds % 100);
  return text;
}

inline std::string NoteLine(int centiseconds, const std::string& name, int cents, int db) {
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, " | %+d | %d", cents, db);
  return Stamp(centiseconds) + " | 440.00 Hz | " + name + numbers;
}

inline std::string InfoLine(int centiseconds, const std::string& text) { return Stamp(centiseconds) + " |  " + text; }

inline const char kNoInputText[] = "INFO> no input signal";
inline const char kEndOfLogText[] = "INFO> end of logfile";

#endif
