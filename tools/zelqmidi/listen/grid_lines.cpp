#include "tools/zelqmidi/listen/grid_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tools/zelqmidi/listen/host_line.h"
#include "tools/zelqmidi/listen/pitch_units.h"

namespace {

// A written pitch names its nearest note in the take's tuning.
int IndexOfPitch(int pitchCents, int tuningCents) { return FindTunedNote(pitchCents, tuningCents).note; }

}  // namespace

double FrequencyOfPitch(int pitchCents) { return HzOfCents(pitchCents); }

GridLineWriter::GridLineWriter(const LibraryView& view) : m_view(view), m_timing(view.tempo) {}

void GridLineWriter::Take(const NoteEvent& event) {
  if (event.kind == NoteEvent::Kind::kRetune) {
    // The last start taken, while it waits for its grid point.
    for (auto pending = m_pending.rbegin(); pending != m_pending.rend(); ++pending) {
      for (auto held = pending->second.rbegin(); held != pending->second.rend(); ++held) {
        if (held->kind == NoteEvent::Kind::kStart) {
          held->pitchCents = event.pitchCents;
          return;
        }
      }
    }
    return;
  }
  std::int64_t gridPoint = std::max(m_timing.NearestGridPoint(event.timeCs), OpenGrid());
  if (gridPoint < m_nextGrid) {
    // Resolved with nothing to change and not written yet: resolved again.
    m_nextGrid = gridPoint;
    m_idleGrid = -1;
  }
  m_pending[gridPoint].push_back(event);
}

std::int64_t GridLineWriter::OpenGrid() const {
  return m_idleGrid == m_nextGrid - 1 && m_lastLineGrid < m_idleGrid ? m_idleGrid : m_nextGrid;
}

void GridLineWriter::Advance(double decidedUntilCs, std::vector<HandedLine>& lines) {
  if (!m_begun) {
    // Held, never accepted (it lies within the first window): it takes the
    // start line's place, so the recording's first judged line, which only
    // marks its start, is a silence, and the library begins silent instead of
    // writing a note-off for no note.
    lines.push_back(HandedLine{FormatNoSignalLine(0), false});
    m_begun = true;
  }
  while ((static_cast<double>(m_nextGrid) + 0.5) * m_timing.stepCs() <= decidedUntilCs) {
    Resolve(m_nextGrid++, lines);
  }
}

void GridLineWriter::Finish(std::int64_t endCs, std::vector<HandedLine>& lines) {
  Advance(0.0, lines);
  while (!m_pending.empty()) Resolve(m_nextGrid++, lines);
  std::int64_t stamp = std::max(endCs, m_timing.FirstAcceptedAfter(m_lastStamp));
  if (stamp > kLastTimeStampCs) stamp = kLastTimeStampCs;
  lines.push_back(HandedLine{FormatEndOfLogLine(stamp), false});
}

std::int64_t GridLineWriter::Emit(std::int64_t gridPoint, bool note, int pitchCents, double levelDb, bool mustLand,
                                  std::vector<HandedLine>& lines) {
  // An event that finds its grid point taken lands on the next free one.
  for (int tries = 0; tries < (mustLand ? 4 : 1); ++tries, ++gridPoint) {
    const std::int64_t stamp = m_timing.StampFor(gridPoint, m_lastStamp);
    if (stamp < 0) continue;
    if (stamp > kLastTimeStampCs) return -1;
    HandedLine line;
    if (note) {
      line.text = FormatToneLine(stamp, FrequencyOfPitch(pitchCents), levelDb, m_tuningCents);
      const bool sounds = IndexOfPitch(pitchCents, m_tuningCents) >= m_view.lowestNote &&
                          RoundLevelDb(levelDb) >= m_view.thresholdDb;
      line.startsNote = sounds && (!m_librarySounding || std::abs(pitchCents - m_pitchCents) >= m_view.toleranceCents);
      m_librarySounding = sounds;
    } else {
      line.text = FormatNoSignalLine(stamp);
      m_librarySounding = false;
    }
    m_noteOn = note;
    m_pitchCents = pitchCents;
    m_levelDb = levelDb;
    lines.push_back(line);
    m_lastStamp = stamp;
    m_lastLineGrid = gridPoint;
    return gridPoint;
  }
  return -1;
}

int GridLineWriter::StrikeAgain(std::int64_t gridPoint, int pitch, std::vector<HandedLine>& lines) {
  // The library starts a note again only after a silence that it judges, on
  // a grid point of its own.
  if (m_lastLineGrid < gridPoint - 1 && Emit(gridPoint - 1, false, 0, 0.0, false, lines) == gridPoint - 1) {
    return pitch;
  }
  // No grid point between the two onsets: the deviation moves by the
  // tolerance instead, within the same note, so the library sees a new note
  // of the same number.
  const int index = IndexOfPitch(m_pitchCents, m_tuningCents);
  const int up = m_pitchCents + m_view.toleranceCents;
  const int down = m_pitchCents - m_view.toleranceCents;
  if (IndexOfPitch(up, m_tuningCents) == index) return up;
  if (IndexOfPitch(down, m_tuningCents) == index) return down;
  return pitch;
}

void GridLineWriter::Resolve(std::int64_t gridPoint, std::vector<HandedLine>& lines) {
  std::vector<NoteEvent> events;
  if (auto found = m_pending.find(gridPoint); found != m_pending.end()) {
    events = std::move(found->second);
    m_pending.erase(found);
  }
  const NoteEvent* start = nullptr;
  bool endAfterStart = false;
  bool end = false;
  for (const NoteEvent& event : events) {
    if (event.kind == NoteEvent::Kind::kStart) {
      start = &event;
      endAfterStart = false;
    } else {
      end = true;
      if (start != nullptr) endAfterStart = true;
    }
  }
  if (start != nullptr) {
    // A note shorter than a grid step still sounds for one.
    if (endAfterStart) {
      NoteEvent ending;
      ending.kind = NoteEvent::Kind::kEnd;
      ending.timeCs = (static_cast<double>(gridPoint) + 1.0) * m_timing.stepCs();
      auto& next = m_pending[gridPoint + 1];
      next.insert(next.begin(), ending);
    }
    int pitch = start->pitchCents;
    if (m_librarySounding && std::abs(pitch - m_pitchCents) < m_view.toleranceCents) {
      pitch = StrikeAgain(gridPoint, pitch, lines);
    }
    Emit(gridPoint, true, pitch, start->levelDb, true, lines);
    m_idleGrid = -1;
    return;
  }
  if (end && m_noteOn) {
    Emit(gridPoint, false, 0, 0.0, true, lines);
    m_idleGrid = -1;
    return;
  }
  // Nothing changes here. The grid point before is written now that no
  // silence for a note struck again here needs it.
  if (m_idleGrid == gridPoint - 1 && m_lastLineGrid < m_idleGrid) {
    Emit(m_idleGrid, m_noteOn, m_pitchCents, m_levelDb, false, lines);
  }
  m_idleGrid = gridPoint;
}
