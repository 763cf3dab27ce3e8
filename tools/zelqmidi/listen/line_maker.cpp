#include "tools/zelqmidi/listen/line_maker.h"

#include <utility>

LineMaker::LineMaker(const NoteTrackerSettings& tracking, LevelGate gate, const LibraryView& view)
    : m_tracker(tracking, std::move(gate)), m_writer(view) {}

void LineMaker::Add(const StepFeatures& step, std::vector<HandedLine>& lines) {
  m_events.clear();
  m_tracker.OpenFrom(m_writer.openFromCs());
  m_tracker.Add(step, m_events);
  for (const NoteEvent& event : m_events) m_writer.Take(event);
  m_writer.Advance(m_tracker.decidedUntilCs(), lines);
}

void LineMaker::Finish(std::int64_t endCs, std::vector<HandedLine>& lines) {
  m_events.clear();
  m_tracker.Finish(m_events);
  for (const NoteEvent& event : m_events) m_writer.Take(event);
  m_writer.Finish(endCs, lines);
}

double LiveLatencyMs(int lookAheadSteps, const GridTiming& timing) {
  return 10.0 * lookAheadSteps + 10.0 * timing.stepCs() / 2.0;
}
