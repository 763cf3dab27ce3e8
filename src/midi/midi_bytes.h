// The bytes of a Standard MIDI File that have a meaning of their own: chunk
// types, channel status bytes (the channel in their low four bits) and meta
// events. One list for the writer and for every reader of our files.
#ifndef ZELQMIDI_MIDI_MIDI_BYTES_H
#define ZELQMIDI_MIDI_MIDI_BYTES_H

#include <cstdint>

constexpr std::uint8_t kHeaderChunkType[4] = {'M', 'T', 'h', 'd'};
constexpr std::uint8_t kTrackChunkType[4] = {'M', 'T', 'r', 'k'};
constexpr int kTicksPerQuarter = 192;  // the MIDI division of every file we write

// Channel messages; the low four bits carry the channel number.
constexpr std::uint8_t kNoteOff = 0x80;        // note, velocity
constexpr std::uint8_t kNoteOn = 0x90;         // note, velocity (0 would mean note-off)
constexpr std::uint8_t kProgramChange = 0xC0;  // program
constexpr std::uint8_t kPitchBend = 0xE0;      // low seven bits, high seven bits
constexpr std::uint8_t kChannelBits = 0x0F;
constexpr std::uint8_t kMaxDataByte = 0x7F;  // data bytes have bit 7 clear

// Meta events: FF, the type, a variable-length length, the data.
constexpr std::uint8_t kMetaEvent = 0xFF;
constexpr std::uint8_t kMetaTempo = 0x51;          // 3 bytes: microseconds per quarter note
constexpr std::uint8_t kMetaTimeSignature = 0x58;  // 4 bytes: numerator, denominator power, clocks, 32nds
constexpr std::uint8_t kMetaKeySignature = 0x59;   // 2 bytes: sharps (negative: flats), minor
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;     // 0 bytes: the last event of every track

#endif
