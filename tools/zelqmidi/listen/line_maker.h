// The host side of `zelqmidi listen` from the readings of each step to the
// lines handed to the library: the note tracker hears the notes, the grid
// writer stamps their lines.
#ifndef ZELQMIDI_TOOLS_LISTEN_LINE_MAKER_H
#define ZELQMIDI_TOOLS_LISTEN_LINE_MAKER_H

#include <cstdint>
#include <vector>

#include "tools/zelqmidi/listen/beat_clock.h"
#include "tools/zelqmidi/listen/grid_lines.h"
#include "tools/zelqmidi/listen/note_tracker.h"
#include "tools/zelqmidi/listen/retuning.h"

class LineMaker {
 public:
  // The tracker hears in audio time; the lines are stamped in the time of
  // `clock` (by default audio time).
  LineMaker(const NoteTrackerSettings& tracking, LevelGate gate, const LibraryView& view, BeatClock clock = {});

  // Takes the next step; appends the lines that are due.
  void Add(const StepFeatures& step, std::vector<HandedLine>& lines);
  // At the end of the sound (`endCs`): the remaining lines and the end of the log.
  void Finish(std::int64_t endCs, std::vector<HandedLine>& lines);
  // The audio times of the notes' starts so far.
  const std::vector<double>& startsCs() const { return m_startsCs; }
  const BeatClock& clock() const { return m_clock; }
  // The take's tuning heard so far (cents off A 440 Hz), and the one found
  // over the whole take, kept for every note.
  int tuningCents() const { return m_tuning.cents(); }
  void KeepTuning(int tuningCents);
  // How long the take's notes took to settle so far.
  const TakeSettling& settling() const { return m_tracker.settling(); }
  // Hands the tracker's every decision to `sink` (null: none).
  void TraceTo(DecisionSink* sink) { m_tracker.TraceTo(sink); }

 private:
  void Pass(std::vector<NoteEvent>& events);

  NoteTracker m_tracker;
  GridLineWriter m_writer;
  BeatClock m_clock;
  TakeTuning m_tuning;
  std::vector<NoteEvent> m_events;
  std::vector<double> m_startsCs;
};

#endif
