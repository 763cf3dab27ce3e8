/*
 * Draws and redraws one status line on standard error while a take is heard. HearTake calls Update
 * after each step and Clear before an error is told, so that messages start on an empty line.
 */
#include "tools/zelqmidi/commands/listen_progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/zelqmidi/common/log_header.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/system/system_file.h"

namespace {
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
}  // namespace

Progress::Progress(std::int64_t totalCs)
    : m_shown(IsTerminal(StandardStream::kError) && CurrentVerbosity() != Verbosity::kQuiet), m_totalCs(totalCs) {}

void Progress::Update(std::int64_t centiseconds, int notes, bool force) {
  if (!m_shown) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && now - m_last < kProgressInterval) return;
  m_last = now;
  std::string total = "of audio";
  if (m_totalCs > 0) {
    // 1200 of 9000 centiseconds give 13; the cap holds when more is heard than the stated length.
    const long long percent = std::min<long long>(100, centiseconds * 100 / m_totalCs);
    total = "of " + FormatTimeStamp(m_totalCs).substr(0, 8) + " (" + std::to_string(percent) + "%)";
  }
  // The escape erases what a longer earlier line left behind.
  std::fprintf(stderr, "\rlistening: %s %s, %d note%s\033[K", FormatTimeStamp(centiseconds).substr(0, 8).c_str(),
               total.c_str(), notes, notes == 1 ? "" : "s");
  std::fflush(stderr);
  m_drawn = true;
}

void Progress::Clear() {
  if (!m_drawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  m_drawn = false;
}
