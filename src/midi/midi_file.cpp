#include "midi/midi_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "interface/platform.h"
#include "interface/status.h"
#include "midi/recorder_state.h"
#include "midi/track_writer.h"

namespace {
constexpr std::uint8_t kHeaderChunk[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6,  // header length 6
                                           0, 1,                            // format 1
                                           0, 2,                            // two tracks
                                           0, 0xC0};                        // 192 ticks per quarter
constexpr std::int64_t kLengthOffset = 4;  // of the length field in a track chunk

bool WriteAll(int fd, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

void CloseTrack(int track) {
  WriteTrackValue(0, 0, track);
  WriteTrackBytes(track, 0xFF, 0x2F);  // end of track
  WriteTrackValue(0, 1, track);
}

void PatchTrackLength(int track) {
  TrackFile& file = g_recorder.m_trackFile[track];
  file.Seek(kLengthOffset);
  WriteTrackValue(static_cast<std::uint32_t>(g_recorder.m_nTrackBytes[track]), 4, track);
  file.Seek(0);
}

// Copies a whole chunk (its data length is the counter less the 4 bytes of
// the length patch) from the track file into the output.
bool CopyTrackChunk(int track, int output) {
  const std::size_t chunkBytes = static_cast<std::size_t>(g_recorder.m_nTrackBytes[track]) + 4;
  std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[chunkBytes]);
  if (!chunk) return false;
  TrackFile& file = g_recorder.m_trackFile[track];
  file.Seek(0);
  return file.Read(chunk.get(), chunkBytes) && WriteAll(output, chunk.get(), chunkBytes);
}

bool IsRegularFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}
}  // namespace

int FinishMidiFile(const char* midiFileName) {
  RecorderState& state = g_recorder;
  if (!state.m_trackFile[kConductorTrack].IsOpen() || !state.m_trackFile[kNoteTrack].IsOpen()) {
    return kStatusCannotWriteMidi;
  }
  CloseTrack(kConductorTrack);
  CloseTrack(kNoteTrack);
  PatchTrackLength(kConductorTrack);
  PatchTrackLength(kNoteTrack);

  if (midiFileName == nullptr) return kStatusCannotCreateMidi;
  // A track that lost a write would make a corrupt file: keep any old output.
  if (state.m_trackFile[kConductorTrack].HasFailed() || state.m_trackFile[kNoteTrack].HasFailed()) {
    return kStatusCannotWriteMidi;
  }
  // Creating the output over a track file would truncate the track it copies.
  if (state.m_trackFile[kConductorTrack].IsNamedBy(midiFileName) || state.m_trackFile[kNoteTrack].IsNamedBy(midiFileName)) {
    return kStatusCannotCreateMidi;
  }
  const int output = ::open(midiFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (output < 0) return kStatusCannotCreateMidi;

  // A failed output is removed, unless it is not a regular file: a device
  // such as /dev/full must never be unlinked.
  const bool regular = IsRegularFile(output);
  bool written = WriteAll(output, kHeaderChunk, sizeof kHeaderChunk) && CopyTrackChunk(kConductorTrack, output) &&
                 CopyTrackChunk(kNoteTrack, output);
  if (::close(output) != 0) written = false;
  if (!written) {
    if (regular) RemoveFile(midiFileName);
    return kStatusCannotWriteMidi;
  }
  for (int track = 0; track < kTrackCount; ++track) {
    state.m_trackFile[track].CloseAndRemove(kTrackFileNames[track]);
  }
  return kStatusMidiWritten;
}
