#include "midi/midi_file.h"

#include <cstdint>
#include <memory>
#include <new>

#include "base/platform.h"
#include "base/status.h"
#include "midi/midi_bytes.h"

namespace {
// clang-format off
constexpr std::uint8_t kHeaderChunk[14] = {kHeaderChunkType[0], kHeaderChunkType[1], kHeaderChunkType[2],
                                           kHeaderChunkType[3], 0, 0, 0, 6,  // header length 6
                                           0, 1,                             // format 1
                                           0, 2,                             // two tracks
                                           0, kTicksPerQuarter};             // 192 ticks per quarter
// clang-format on
constexpr std::int64_t kLengthOffset = 4;  // of the length field in a track chunk

void CloseTrack(const Track& track) {
  WriteVariableLength(track, 0);
  WriteTrackBytes(track, kMetaEvent, kMetaEndOfTrack);
  WriteVariableLength(track, 0);
}

void PatchTrackLength(const Track& track) {
  track.m_file.Seek(kLengthOffset);
  WriteBigEndian(track, static_cast<std::uint32_t>(track.m_nBytes), 4);
  track.m_file.Seek(0);
}

// Copies a whole chunk (its data length is the counter less the 4 bytes of
// the length patch) from the track file into the output.
bool CopyTrackChunk(const Track& track, OutputFile& output) {
  const std::size_t chunkBytes = static_cast<std::size_t>(track.m_nBytes) + 4;
  std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[chunkBytes]);
  if (!chunk) return false;
  track.m_file.Seek(0);
  return track.m_file.Read(chunk.get(), chunkBytes) && output.WriteAll(chunk.get(), chunkBytes);
}
}  // namespace

int FinishMidiFile(MidiTracks& tracks, const char* midiFileName) {
  if (!tracks.m_trackFile[kConductorTrack].IsOpen() || !tracks.m_trackFile[kNoteTrack].IsOpen()) {
    return kStatusCannotWriteMidi;
  }
  const Track conductor = TrackOf(tracks, kConductorTrack);
  const Track notes = TrackOf(tracks, kNoteTrack);
  CloseTrack(conductor);
  CloseTrack(notes);
  PatchTrackLength(conductor);
  PatchTrackLength(notes);

  if (midiFileName == nullptr) return kStatusCannotCreateMidi;
  // A track that lost a write would make a corrupt file: keep any old output.
  if (conductor.m_file.HasFailed() || notes.m_file.HasFailed()) return kStatusCannotWriteMidi;
  // Writing the output over a track file would destroy the track it copies.
  if (conductor.m_file.IsNamedBy(midiFileName) || notes.m_file.IsNamedBy(midiFileName)) {
    return kStatusCannotCreateMidi;
  }
  OutputFile output;
  if (!output.Open(midiFileName)) return kStatusCannotCreateMidi;
  const bool written = output.WriteAll(kHeaderChunk, sizeof kHeaderChunk) && CopyTrackChunk(conductor, output) &&
                       CopyTrackChunk(notes, output);
  if (!written || !output.Commit()) return kStatusCannotWriteMidi;  // the output removes what it began
  for (int track = 0; track < kTrackCount; ++track) tracks.m_trackFile[track].CloseAndRemove(kTrackFileNames[track]);
  return kStatusMidiWritten;
}
