/*
 * Starts a recording from the global settings: it clears the running state, checks the settings,
 * derives the timing values and writes the opening events of both tracks. The settings checks come
 * before the track files are opened, so a rejected setting creates no file. The state is reset
 * before the checks, so a failed start has already cleared the counters of the previous recording.
 * The timing values have to be in place before the conductor track, which takes its tempo from
 * them.
 */
#include "midi/recording_setup.h"

#include <cstring>

#include "interface/status.h"
#include "midi/note_names.h"
#include "midi/recorder_state.h"
#include "midi/track_writer.h"
#include "zelqmidi/zelqmidi.h"

namespace {
constexpr int kQuantumSlow = 24;        // ticks, tempo up to 90
constexpr int kQuantumMedium = 48;      // ticks, tempo 91 to 180
constexpr int kQuantumFast = 96;        // ticks, above 180
constexpr std::uint8_t kProgramChange = 0xC0;

bool FitsByte(int value) { return value >= 0 && value <= 0xFF; }

// The limits belong to the slower step: 90 gives 24 ticks and 91 gives 48. Doubling the step as
// the tempo rises keeps it from becoming too short in time.
int ComputeQuantum(int tempo) {
  if (tempo <= 90) return kQuantumSlow;
  if (tempo <= 180) return kQuantumMedium;
  return kQuantumFast;
}

// The cut-off note: m_chLow compared over its 8 bytes only, so a name with
// no zero in them matches nothing.
int FindCutOffIndex() {
  const std::size_t length = ::strnlen(m_chLow, sizeof m_chLow);
  if (length == sizeof m_chLow) return -1;
  return FindNoteIndex(m_chLow, length);
}

void WriteConductorTrack() {
  // A zero delta time before each of the three events keeps them all at the start of the track.
  WriteTrackValue(0, 0, kConductorTrack);
  WriteTrackBytes(kConductorTrack, 0xFF, 0x51);  // tempo
  WriteTrackValue(3, 1, kConductorTrack);
  WriteTrackValue(g_recorder.m_nUsPerQuarter, 3, kConductorTrack);

  WriteTrackValue(0, 0, kConductorTrack);
  WriteTrackBytes(kConductorTrack, 0xFF, 0x59);  // key signature
  WriteTrackValue(2, 1, kConductorTrack);
  // Flats are written as a negative count, and the setting keeps that byte.
  if (m_nSharpFlat != 0) m_nAccidentals = (-(m_nAccidentals & 0x0F)) & 0xFF;
  WriteTrackValue(static_cast<std::uint32_t>(m_nAccidentals), 1, kConductorTrack);
  WriteTrackValue(static_cast<std::uint32_t>(m_nMajorMinor), 1, kConductorTrack);

  WriteTrackValue(0, 0, kConductorTrack);
  WriteTrackBytes(kConductorTrack, 0xFF, 0x58);  // time signature
  WriteTrackValue(4, 1, kConductorTrack);
  WriteTrackValue(static_cast<std::uint32_t>(m_nSignNum), 1, kConductorTrack);
  // The MIDI standard takes the denominator as a power of two, so a setting of 2 means quarter
  // notes.
  WriteTrackValue(static_cast<std::uint32_t>(m_nSignDen), 1, kConductorTrack);
  WriteTrackValue(24, 1, kConductorTrack);  // MIDI clocks per metronome click
  WriteTrackValue(8, 1, kConductorTrack);   // thirty-second notes per quarter
}
}  // namespace

int BeginRecording() {
  RecorderState& state = g_recorder;
  state.m_bFirstEvent = 1;
  state.m_nNoteCount = 0;
  state.m_nLastTime = 0;
  state.m_nTotalTicks = 0;
  state.m_nLastPitch = 0;
  state.m_bSilence = 0;
  state.m_bNoteOnLast = 0;

  if (m_nTempo < kMinTempo || m_nTempo > kMaxTempo) return kStatusInvalidTempo;
  state.m_nUsPerQuarter = 60000000u / static_cast<std::uint32_t>(m_nTempo);
  state.m_nQuantum = ComputeQuantum(m_nTempo);

  state.m_nLowIndex = FindCutOffIndex();
  if (state.m_nLowIndex < 0) return kStatusInvalidCutOff;

  state.m_fBendPerCent = static_cast<float>(16384.0 / 400.0);
  state.m_fCsPerTick = static_cast<float>(static_cast<double>(state.m_nUsPerQuarter) / 10000.0 / kTicksPerQuarter);

  if (!FitsByte(m_nSignNum) || !FitsByte(m_nSignDen)) return kStatusInvalidTimeSignature;
  // With flats chosen the count needs no range check, because the masked negation always yields a
  // byte.
  if (!FitsByte(m_nMajorMinor) || (m_nSharpFlat == 0 && !FitsByte(m_nAccidentals))) {
    return kStatusInvalidKeySignature;
  }
  if (m_nInstrument < 0 || m_nInstrument > 0x7F) return kStatusInvalidInstrument;

  const int opened = OpenTrackFiles();
  if (opened != kStatusRecordingOpen) return opened;
  StartTrackChunk(kConductorTrack);
  StartTrackChunk(kNoteTrack);

  WriteConductorTrack();

  WriteTrackValue(0, 0, kNoteTrack);
  WriteTrackBytes(kNoteTrack, kProgramChange | kNoteTrack);
  WriteTrackValue(static_cast<std::uint32_t>(m_nInstrument), 1, kNoteTrack);

  state.m_nCurrentNote = 0;
  return kStatusRecordingOpen;
}
