/*
 * Prepares a recording from the host's settings and leaves both tracks ready for events. The state
 * is reset first, then the settings are checked and turned into timing values, and only then are
 * the track files opened, so a refused setting leaves no file behind. The writers' results are not
 * looked at here, so the checks must come before any byte is written.
 */
#include "recorder/recording_setup.h"

#include <cstring>

#include "base/status.h"
#include "log/note_names.h"
#include "midi/midi_bytes.h"
#include "midi/track_writer.h"
#include "zelqmidi/zelqmidi.h"

namespace {
constexpr int kQuantumSlow = 24;               // ticks, tempo up to 90
constexpr int kQuantumMedium = 48;             // ticks, tempo 91 to 180
constexpr int kQuantumFast = 96;               // ticks, above 180
constexpr std::uint32_t kClocksPerClick = 24;  // MIDI clocks per metronome click
constexpr std::uint32_t kThirtySecondsPerQuarter = 8;

bool FitsByte(int value) { return value >= 0 && value <= 0xFF; }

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

void WriteConductorTrack(const RecorderState& state, const Track& track) {
  WriteVariableLength(track, 0);
  WriteTrackBytes(track, kMetaEvent, kMetaTempo);
  WriteVariableLength(track, 3);
  // Three bytes hold at most 16777215: tempo 4 gives 15000000 and fits, tempo 3 would give
  // 20000000.
  WriteBigEndian(track, state.m_nUsPerQuarter, 3);

  WriteVariableLength(track, 0);
  WriteTrackBytes(track, kMetaEvent, kMetaKeySignature);
  WriteVariableLength(track, 2);
  // Flats are written as a negative count, and the setting keeps that byte.
  if (m_nSharpFlat != 0) m_nAccidentals = (-(m_nAccidentals & 0x0F)) & 0xFF;
  WriteBigEndian(track, static_cast<std::uint32_t>(m_nAccidentals), 1);
  WriteBigEndian(track, static_cast<std::uint32_t>(m_nMajorMinor), 1);

  WriteVariableLength(track, 0);
  WriteTrackBytes(track, kMetaEvent, kMetaTimeSignature);
  WriteVariableLength(track, 4);
  WriteBigEndian(track, static_cast<std::uint32_t>(m_nSignNum), 1);
  // MIDI takes the denominator as a power of two, so 4 and 2 mean 4/4.
  WriteBigEndian(track, static_cast<std::uint32_t>(m_nSignDen), 1);
  WriteBigEndian(track, kClocksPerClick, 1);
  WriteBigEndian(track, kThirtySecondsPerQuarter, 1);
}
}  // namespace

int BeginRecording(RecorderState& state) {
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
  // At tempo 120, 500000 microseconds are 50 centiseconds, shared among the ticks of a quarter.
  state.m_fCsPerTick = static_cast<float>(static_cast<double>(state.m_nUsPerQuarter) / 10000.0 / kTicksPerQuarter);

  if (!FitsByte(m_nSignNum) || !FitsByte(m_nSignDen)) return kStatusInvalidTimeSignature;
  // With flats the accidentals need no range check, because WriteConductorTrack masks them to a
  // byte: 3 becomes 0xFD.
  if (!FitsByte(m_nMajorMinor) || (m_nSharpFlat == 0 && !FitsByte(m_nAccidentals))) {
    return kStatusInvalidKeySignature;
  }
  if (m_nInstrument < 0 || m_nInstrument > kMaxDataByte) return kStatusInvalidInstrument;

  // On failure track 0 may still be open; closing it is left to the caller's teardown.
  const int opened = OpenTrackFiles(state);
  if (opened != kStatusRecordingOpen) return opened;
  const Track conductor = TrackOf(state, kConductorTrack);
  const Track notes = TrackOf(state, kNoteTrack);
  // Each chunk start sets its byte counter to 0, so it must precede that track's events.
  StartTrackChunk(conductor);
  StartTrackChunk(notes);

  WriteConductorTrack(state, conductor);

  WriteVariableLength(notes, 0);
  // The track index doubles as the channel, giving status byte 0xC1.
  WriteTrackBytes(notes, static_cast<std::uint8_t>(kProgramChange | notes.m_nIndex));
  WriteBigEndian(notes, static_cast<std::uint32_t>(m_nInstrument), 1);

  state.m_nCurrentNote = 0;
  return kStatusRecordingOpen;
}
