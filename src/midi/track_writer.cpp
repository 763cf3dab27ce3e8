#include "midi/track_writer.h"

#include "interface/status.h"
#include "midi/recorder_state.h"

const char* const kTrackFileNames[2] = {"_$out0_.dim", "_$out1_.dim"};

namespace {
inline void PutCountedByte(int track, std::uint8_t value) {
  g_recorder.m_trackFile[track].PutByte(value);
  ++g_recorder.m_nTrackBytes[track];
}
}  // namespace

bool WriteTrackValue(std::uint32_t value, int width, int track) {
  switch (width) {
    case 0: {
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
    case 1:
    case 2:
    case 3:
    case 4: {
      if (width < 4 && value >> (8 * width) != 0) return false;
      for (int byte = width - 1; byte >= 0; --byte) {
        PutCountedByte(track, static_cast<std::uint8_t>(value >> (8 * byte)));
      }
      return true;
    }
    default:
      return false;
  }
}

void WriteTrackBytes(int track, std::uint8_t first) { PutCountedByte(track, first); }

void WriteTrackBytes(int track, std::uint8_t first, std::uint8_t second) {
  PutCountedByte(track, first);
  PutCountedByte(track, second);
}

int OpenTrackFiles() {
  for (int track = 0; track < kTrackCount; ++track) {
    if (!g_recorder.m_trackFile[track].Open(kTrackFileNames[track])) return kStatusCannotOpenTrack;
  }
  return kStatusRecordingOpen;
}

void StartTrackChunk(int track) {
  TrackFile& file = g_recorder.m_trackFile[track];
  constexpr std::uint8_t kChunkType[] = {'M', 'T', 'r', 'k'};
  for (std::uint8_t letter : kChunkType) file.PutByte(letter);
  WriteTrackValue(0, 4, track);  // the length, written by the finishing step
  g_recorder.m_nTrackBytes[track] = 0;
}

void CloseAndRemoveTrackFiles() {
  for (int track = 0; track < kTrackCount; ++track) {
    TrackFile& file = g_recorder.m_trackFile[track];
    if (file.IsOpen()) {
      file.CloseAndRemove(kTrackFileNames[track]);
    } else {
      RemoveTrackFileIfFree(kTrackFileNames[track]);
    }
  }
}
