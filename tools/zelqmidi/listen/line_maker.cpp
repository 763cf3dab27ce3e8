/*
 * Runs each step through the note tracker and on to the grid writer, using the beat clock to
 * convert between the tracker's audio time and the writer's host time. Add and Finish share one
 * path: the tracker fills m_events, Pass stamps them and hands them to the writer, and the writer
 * then gives out lines.
 */
#include "tools/zelqmidi/listen/line_maker.h"

#include <algorithm>
#include <cmath>
#include <utility>

LineMaker::LineMaker(const NoteTrackerSettings& tracking, LevelGate gate, const LibraryView& view, BeatClock clock)
    : m_tracker(tracking, gate), m_writer(view), m_clock(std::move(clock)) {}

void LineMaker::KeepTuning(int tuningCents) {
  m_tuning.KeepAt(tuningCents);
  m_tracker.TuneTo(tuningCents);
  m_writer.TuneTo(tuningCents);
}

void LineMaker::Pass(std::vector<NoteEvent>& events) {
  std::vector<double> starts;
  for (NoteEvent& event : events) {
    if (event.kind == NoteEvent::Kind::kStart) {
      m_startsCs.push_back(event.timeCs);
      starts.push_back(event.timeCs);
      m_clock.AlignTo(event.timeCs);
    }
    event.timeCs = m_clock.HostOf(event.timeCs);
    m_writer.Take(event);
  }
  // The events given are stamped; a clock that follows the player changes
  // only after the time decided so far.
  const double nowCs = std::max(m_tracker.decidedUntilCs(), starts.empty() ? 0.0 : starts.back());
  for (double start : starts) m_clock.Follow(start, nowCs);
}

void LineMaker::Add(const StepFeatures& step, std::vector<HandedLine>& lines) {
  m_events.clear();
  m_tuning.Take(step.pitchCents);
  const int tuningCents = m_tuning.cents();
  m_tracker.TuneTo(tuningCents);
  m_writer.TuneTo(tuningCents);
  // Set before the tracker takes the step, so a note decided now is dated no further back than the
  // writer still has open.
  m_tracker.OpenFrom(m_clock.AudioOf(m_writer.openFromCs()));
  m_tracker.Add(step, m_events);
  Pass(m_events);
  // Comes after Pass, so the writer holds the events before it is told how far time is decided.
  m_writer.Advance(m_clock.HostOf(m_tracker.decidedUntilCs()), lines);
}

void LineMaker::Finish(std::int64_t endCs, std::vector<HandedLine>& lines) {
  m_events.clear();
  m_tracker.Finish(m_events);
  Pass(m_events);
  m_writer.Finish(static_cast<std::int64_t>(std::ceil(m_clock.HostOf(static_cast<double>(endCs)))), lines);
}
