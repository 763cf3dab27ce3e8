// The host side of `zelqmidi listen` from the readings of each step to the
// lines handed to the library: the note tracker hears the notes, the grid
// writer stamps their lines.
#ifndef ZELQMIDI_TOOLS_LISTEN_LINE_MAKER_H
#define ZELQMIDI_TOOLS_LISTEN_LINE_MAKER_H

#include <cstdint>
#include <vector>

#include "tools/zelqmidi/listen/grid_lines.h"
#include "tools/zelqmidi/listen/note_tracker.h"

class LineMaker {
 public:
  LineMaker(const NoteTrackerSettings& tracking, LevelGate gate, const LibraryView& view);

  // Takes the next step; appends the lines that are due.
  void Add(const StepFeatures& step, std::vector<HandedLine>& lines);
  // At the end of the sound (`endCs`): the remaining lines and the end of the log.
  void Finish(std::int64_t endCs, std::vector<HandedLine>& lines);

 private:
  NoteTracker m_tracker;
  GridLineWriter m_writer;
  std::vector<NoteEvent> m_events;
};

// How long the lines come after the sound in live input: the look-ahead and,
// for a note on a grid point, half a grid step until no later event can take
// that grid point (in milliseconds).
double LiveLatencyMs(int lookAheadSteps, const GridTiming& timing);

#endif
