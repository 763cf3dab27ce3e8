// The one record of the recorder: every variable of a recording, zero at load.
#ifndef ZELQMIDI_MIDI_RECORDER_STATE_H
#define ZELQMIDI_MIDI_RECORDER_STATE_H

#include <cstdint>

#include "log/log_reader.h"
#include "midi/track_file.h"

constexpr int kTrackCount = 2;
constexpr int kConductorTrack = 0;
constexpr int kNoteTrack = 1;

struct RecorderState {
  LogReader m_logFile;                     // the log of a conversion
  TrackFile m_trackFile[kTrackCount];      // the temporary track files
  std::int32_t m_nTrackBytes[kTrackCount];  // bytes written after each chunk header
  std::int32_t m_nLastTime;                // centiseconds: the last line that passed the window
  char m_chPrevLine[kLineChars + 1];       // the held line, judged when a later line is accepted
  std::uint32_t m_nUsPerQuarter;           // microseconds per quarter note
  float m_fBendPerCent;                    // pitch-bend units per cent, 16384 / 400
  float m_fCsPerTick;                      // centiseconds per tick
  std::int32_t m_nQuantum;                 // grid step in ticks; also the time window
  std::int32_t m_nTotalTicks;              // tick position of the last note-track event
  std::int32_t m_nCurrentNote;             // note sounding on the note track, 0 when none
  std::int32_t m_nLowIndex;                // index of the cut-off note
  std::int32_t m_nLine;                    // line number shown in messages
  std::int32_t m_nNoteCount;               // note changes written in this recording
  std::int64_t m_nLastPitch;               // cents of the last note started, 0 after silence
  std::int32_t m_bSilence;                 // a silence was passed on and no note since
  std::int32_t m_bFirstEvent;              // the next judged result only marks the start
  std::int32_t m_bNoteOnLast;              // the note track's last event is a note-on
};

extern RecorderState g_recorder;

// A recording (live or a conversion) is open while its track files are.
inline bool IsRecordingOpen() { return g_recorder.m_trackFile[kConductorTrack].IsOpen(); }

#endif
