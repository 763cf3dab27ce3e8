// What the first bytes of a stream say it is: a WAV, FLAC or Ogg file piped
// in is decoded as that file, not read as raw PCM.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUDIO_HEADER_H
#define ZELQMIDI_TOOLS_LISTEN_AUDIO_HEADER_H

#include <cstddef>
#include <cstdint>
#include <optional>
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

// What a plain PCM or float WAV file's first bytes tell of its sound, read
// without a decoder. `fileBytes` is the file's whole size.
struct WavFormat {
  unsigned rateHz = 0;
  unsigned channels = 0;
  std::uint64_t frames = 0;  // samples of each channel
};
// None unless the bytes hold a "fmt " chunk of PCM or float samples and the
// start of a "data" chunk whose length the file holds whole: a compressed,
// streamed or cut file is left to the decoder.
std::optional<WavFormat> ReadWavFormat(const std::string& bytes, std::uint64_t fileBytes);

// "a WAV stream", "a FLAC stream", "an Ogg stream"; empty for kNone.
std::string DescribeAudioHeader(AudioHeader header);

#endif
