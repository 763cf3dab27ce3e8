// Every byte of track data goes through these, so that each track's byte
// counter always equals the data length of its chunk.
#ifndef ZELQMIDI_MIDI_TRACK_WRITER_H
#define ZELQMIDI_MIDI_TRACK_WRITER_H

#include <cstdint>

constexpr std::uint32_t kMaxVariableLength = 0x0FFFFFFF;  // 28 bits, four 7-bit groups

// Writes a value as a variable-length quantity (width 0) or a big-endian
// number of 1 to 4 bytes. False, with nothing written, when it does not fit.
bool WriteTrackValue(std::uint32_t value, int width, int track);

// Writes status and meta-event bytes straight into a track, counting them.
void WriteTrackBytes(int track, std::uint8_t first);
void WriteTrackBytes(int track, std::uint8_t first, std::uint8_t second);

// Opens both track files; 21 when one cannot be opened (an opened track 0 stays open).
int OpenTrackFiles();
// "MTrk" and the length placeholder; the counter starts at 0 behind them.
void StartTrackChunk(int track);
// Closes both track files and removes them; a file of that name that no
// recording here holds is removed too, unless another process holds its lock.
void CloseAndRemoveTrackFiles();

extern const char* const kTrackFileNames[2];

#endif
