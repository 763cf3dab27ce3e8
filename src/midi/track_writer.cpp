/*
 * Opens, starts and removes the two temporary track files, which are found by fixed names relative
 * to the working directory.
 */
#include "midi/track_writer.h"

#include "base/platform.h"
#include "base/status.h"
#include "midi/midi_bytes.h"

const char* const kTrackFileNames[kTrackCount] = {"_$out0_.dim", "_$out1_.dim"};

int OpenTrackFiles(MidiTracks& tracks) {
  for (int track = 0; track < kTrackCount; ++track) {
    if (!tracks.m_trackFile[track].Open(kTrackFileNames[track])) return kStatusCannotOpenTrack;
  }
  return kStatusRecordingOpen;
}

void StartTrackChunk(const Track& track) {
  for (std::uint8_t letter : kTrackChunkType) track.m_file.PutByte(letter);
  WriteBigEndian(track, 0, 4);  // the length, written by the finishing step
  // WriteBigEndian has just counted the four length bytes, so the counter is cleared after them to
  // cover chunk data only.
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
