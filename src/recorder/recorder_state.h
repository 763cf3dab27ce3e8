// The one record of the recorder: every variable of a recording, zero at load.
// The tracks and the note they leave sounding are the MIDI side's part of it.
#ifndef ZELQMIDI_RECORDER_RECORDER_STATE_H
#define ZELQMIDI_RECORDER_RECORDER_STATE_H

#include <cstdint>

#include "log/log_reader.h"
#include "midi/track_writer.h"

struct RecorderState : MidiTracks {
  LogReader m_logFile;                // the log of a conversion
  std::int32_t m_nLastTime;           // centiseconds: the last line that passed the window
  char m_chPrevLine[kLineChars + 1];  // the held line, judged when a later line is accepted
  std::uint32_t m_nUsPerQuarter;      // microseconds per quarter note
  float m_fBendPerCent;               // pitch-bend units per cent, 16384 / 400
  float m_fCsPerTick;                 // centiseconds per tick
  std::int32_t m_nQuantum;            // grid step in ticks; also the time window
  std::int32_t m_nTotalTicks;         // tick position of the last note-track event
  std::int32_t m_nLowIndex;           // index of the cut-off note
  std::int32_t m_nLine;               // line number shown in messages
  std::int32_t m_nNoteCount;          // note changes written in this recording
  std::int64_t m_nLastPitch;          // cents of the last note started, 0 after silence
  std::int32_t m_bSilence;            // a silence was passed on and no note since
  std::int32_t m_bFirstEvent;         // the next judged result only marks the start
};

// A recording (live or a conversion) is open while its track files are.
inline bool IsRecordingOpen(const RecorderState& state) { return state.m_trackFile[kConductorTrack].IsOpen(); }

#endif
