// What the first bytes of a stream say it is: a WAV, FLAC or Ogg file piped
// in is decoded as that file, not read as raw PCM.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUDIO_HEADER_H
#define ZELQMIDI_TOOLS_LISTEN_AUDIO_HEADER_H

#include <cstddef>
#include <string>

enum class AudioHeader { kNone, kWav, kFlac, kOgg };

// Bytes enough to tell: "RIFF", a length and "WAVE".
constexpr std::size_t kAudioHeaderBytes = 12;

// The kind of file that begins with `bytes` (fewer than kAudioHeaderBytes
// are a stream that ended early: kNone unless already plain).
AudioHeader RecogniseAudioHeader(const std::string& bytes);

// The channels a WAV file's "fmt " chunk claims, read from its first bytes
// (kWavProbeBytes hold the chunk in every WAV file written by the usual
// tools); -1 when the bytes are no WAV file or hold no such chunk.
constexpr std::size_t kWavProbeBytes = 4096;
int WavChannels(const std::string& bytes);

// "a WAV stream", "a FLAC stream", "an Ogg stream"; empty for kNone.
std::string DescribeAudioHeader(AudioHeader header);

#endif
