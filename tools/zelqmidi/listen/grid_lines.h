// Writes the host lines for the notes that the tracker heard, one line for
// each grid point where something changes (and lines that only continue the
// note in between), each stamped so that the library accepts it and places it
// on the grid point nearest to the event. The library judges a line only
// when a later line is accepted, and only the last line of a window, so every
// line here is at least one window after the one before it: each is judged,
// under its own time.
#ifndef ZELQMIDI_TOOLS_LISTEN_GRID_LINES_H
#define ZELQMIDI_TOOLS_LISTEN_GRID_LINES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/zelqmidi/listen/grid_timing.h"
#include "tools/zelqmidi/listen/note_tracker.h"

// The library's settings that decide what it makes of a line.
struct LibraryView {
  int tempo = 100;
  int toleranceCents = 25;  // a new note needs a pitch this far from the last one
  int thresholdDb = -40;    // a quieter line is silence
  int lowestNote = 40;      // a lower note is silence
};

struct HandedLine {
  std::string text;
  bool startsNote = false;  // a note line that the library takes as a new note
};

class GridLineWriter {
 public:
  explicit GridLineWriter(const LibraryView& view);

  // Takes the tracker's events, in time order.
  void Take(const NoteEvent& event);
  // Appends the lines of every grid point that no later event can change,
  // now that every event before `decidedUntilCs` is known.
  void Advance(double decidedUntilCs, std::vector<HandedLine>& lines);
  // Appends the lines still due and the end-of-log line, stamped at `endCs`
  // or later.
  void Finish(std::int64_t endCs, std::vector<HandedLine>& lines);
  const GridTiming& timing() const { return m_timing; }
  // The notes written from now on are named in a take tuned this far off
  // A 440 Hz (cents); their pitches stay those heard.
  void TuneTo(int tuningCents) { m_tuningCents = tuningCents; }
  // The earliest time whose grid point no line has been written for yet.
  double openFromCs() const { return (static_cast<double>(OpenGrid()) - 0.5) * m_timing.stepCs(); }

 private:
  // The first grid point an event can still take: the last one resolved
  // while its line, which only continues what sounds, waits to be written.
  std::int64_t OpenGrid() const;
  void Resolve(std::int64_t gridPoint, std::vector<HandedLine>& lines);
  // The note at `gridPoint` is struck again on the pitch the library holds:
  // a silence on the grid point before it, or else the pitch (returned) moved
  // by the tolerance.
  int StrikeAgain(std::int64_t gridPoint, int pitch, std::vector<HandedLine>& lines);
  // Emits a line meant for `gridPoint`, or the next grid point that can take
  // it; returns the grid point used, -1 when none could.
  std::int64_t Emit(std::int64_t gridPoint, bool note, int pitchCents, double levelDb, bool mustLand,
                    std::vector<HandedLine>& lines);

  LibraryView m_view;
  GridTiming m_timing;
  std::map<std::int64_t, std::vector<NoteEvent>> m_pending;  // by grid point
  std::int64_t m_nextGrid = 1;                               // grid point 0 takes no line: the start line holds it
  std::int64_t m_lastStamp = 0;                              // the start line's
  std::int64_t m_lastLineGrid = 0;
  std::int64_t m_idleGrid = -1;
  bool m_begun = false;  // the last grid point resolved without a line
  // What the lines carry now, and what the library makes of it.
  bool m_noteOn = false;
  int m_pitchCents = 0;
  double m_levelDb = 0.0;
  bool m_librarySounding = false;
  int m_tuningCents = 0;
};

// A frequency whose nearest note and deviation are those of `pitchCents`.
double FrequencyOfPitch(int pitchCents);

#endif
