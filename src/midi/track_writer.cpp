#include "midi/track_writer.h"

#include "base/platform.h"
#include "base/status.h"
#include "midi/midi_bytes.h"

const char* const kTrackFileNames[kTrackCount] = {"_$out0_.dim", "_$out1_.dim"};

namespace {
inline void PutCountedByte(const Track& track, std::uint8_t value) {
  track.m_file.PutByte(value);
  ++track.m_nBytes;
}
}  // namespace

bool WriteVariableLength(const Track& track, std::uint32_t value) {
  if (value > kMaxVariableLength) return false;
  // 7-bit groups, most significant first; all but the last have bit 7 set.
  int groups = 1;
  while (groups < 4 && (value >> (7 * groups)) != 0) ++groups;
  for (int group = groups - 1; group > 0; --group) {
    PutCountedByte(track, static_cast<std::uint8_t>(0x80 | ((value >> (7 * group)) & 0x7F)));
  }
  PutCountedByte(track, static_cast<std::uint8_t>(value & 0x7F));
  return true;
}

bool WriteBigEndian(const Track& track, std::uint32_t value, int bytes) {
  if (bytes < 1 || bytes > 4) return false;
  if (bytes < 4 && value >> (8 * bytes) != 0) return false;
  for (int byte = bytes - 1; byte >= 0; --byte) PutCountedByte(track, static_cast<std::uint8_t>(value >> (8 * byte)));
  return true;
}

void WriteTrackBytes(const Track& track, std::uint8_t first) { PutCountedByte(track, first); }

void WriteTrackBytes(const Track& track, std::uint8_t first, std::uint8_t second) {
  PutCountedByte(track, first);
  PutCountedByte(track, second);
}

int OpenTrackFiles(MidiTracks& tracks) {
  for (int track = 0; track < kTrackCount; ++track) {
    if (!tracks.m_trackFile[track].Open(kTrackFileNames[track])) return kStatusCannotOpenTrack;
  }
  return kStatusRecordingOpen;
}

void StartTrackChunk(const Track& track) {
  for (std::uint8_t letter : kTrackChunkType) track.m_file.PutByte(letter);
  WriteBigEndian(track, 0, 4);  // the length, written by the finishing step
  track.m_nBytes = 0;
}

void CloseAndRemoveTrackFiles(MidiTracks& tracks) {
  for (int track = 0; track < kTrackCount; ++track) {
    TrackFile& file = tracks.m_trackFile[track];
    if (file.IsOpen()) {
      file.CloseAndRemove(kTrackFileNames[track]);
    } else {
      RemoveTrackFileIfFree(kTrackFileNames[track]);
    }
  }
}
