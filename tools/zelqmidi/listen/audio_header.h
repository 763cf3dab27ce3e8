// What the first bytes of a stream say it is (a WAV, RF64, FLAC, Ogg or MP3
// file piped in is decoded as that file), and what a WAV or RF64 header
// tells of its samples.
#ifndef ZELQMIDI_TOOLS_LISTEN_AUDIO_HEADER_H
#define ZELQMIDI_TOOLS_LISTEN_AUDIO_HEADER_H

#include <cstddef>
#include <cstdint>
#include <string>

enum class AudioHeader { kNone, kWav, kFlac, kOgg, kMp3 };

// Bytes enough to tell: "RIFF", a length and "WAVE".
constexpr std::size_t kAudioHeaderBytes = 12;

// The kind of file that begins with `bytes` (fewer than kAudioHeaderBytes
// are a stream that ended early: kNone unless already plain). WAV stands for
// RF64 too, the WAV of files beyond 4 GB.
AudioHeader RecogniseAudioHeader(const std::string& bytes);

// "a WAV stream", "a FLAC stream", "an Ogg stream", "an MP3 stream"; empty
// for kNone.
std::string DescribeAudioHeader(AudioHeader header);

// The samples of a WAV or RF64 file as its header describes them.
struct WavSamples {
  unsigned rateHz = 0;
  unsigned channels = 0;
  unsigned sampleBytes = 0;  // of one channel: 1 (unsigned), 2, 3 or 4 (signed), or 4 and 8 (float)
  bool isFloat = false;
  std::uint64_t dataAt = 0;     // the offset of the first sample
  std::uint64_t dataBytes = 0;  // as the header claims them
  bool lengthKnown = false;     // false: a live recorder's header, read to the end of the stream
  unsigned frameBytes() const { return sampleBytes * channels; }
};

enum class WavHeaderResult {
  kRead,        // `samples` holds the header
  kIncomplete,  // the bytes end before the first sample: read more, up to kMostWavHeaderBytes
  kDamaged,     // `problem` says how ("its header claims 7-bit samples")
  kEncoded,     // samples in another encoding than PCM or float (ADPCM, mu-law), for a decoder
};

// A header whose samples begin later than this is taken for damaged.
constexpr std::size_t kMostWavHeaderBytes = 1 << 20;

// Reads the header of the WAV or RF64 file that begins with `bytes`.
WavHeaderResult ReadWavHeader(const std::string& bytes, WavSamples& samples, std::string& problem);

// What a file cut short holds: "its samples end after 0.01 s of the 24.03 s
// its header claims", for `heldBytes` of the samples.
std::string DescribeShortfall(const WavSamples& samples, std::uint64_t heldBytes);

#endif
