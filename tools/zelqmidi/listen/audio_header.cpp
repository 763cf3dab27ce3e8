/*
 * Tells WAV, FLAC and Ogg apart by their opening bytes and, for WAV, takes channels, rate and
 * frame count from the chunk headers. Both WAV readers first go through RecogniseAudioHeader,
 * whose size check guarantees the 12 bytes after which FindChunk starts. FindChunk reports a
 * chunk's place and claimed length without promising that its data lies within the bytes, so the
 * readers check both before they take fields out with Little.
 */
#include "tools/zelqmidi/listen/audio_header.h"

namespace {

// Bytes that end inside the magic compare as unequal, but an `at` past their end makes compare
// throw std::out_of_range, so the size must be checked before testing at 8.
bool BeginsWith(const std::string& bytes, std::size_t at, const char* magic) {
  return bytes.compare(at, std::char_traits<char>::length(magic), magic) == 0;
}

// Lowest byte first: 44 AC 00 00 gives 0xAC44, or 44100. The cast keeps bytes from 0x80 up from
// sign-extending over the higher ones. The caller ensures that `count` bytes exist at `at`.
std::uint64_t Little(const std::string& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct Chunk {
  std::size_t at = 0;          // where its data begins
  std::uint64_t length = 0;    // as its header claims
};

// The first chunk with this id after the 12 bytes of "RIFF", its length and
// "WAVE" (each chunk: an id, a length, the data padded to an even length),
// if its header lies within `bytes`.
std::optional<Chunk> FindChunk(const std::string& bytes, const char* id) {
  for (std::size_t at = kAudioHeaderBytes; at + 8 <= bytes.size();) {
    const std::uint64_t length = Little(bytes, at + 4, 4);
    // Matched before the length is tested, so a "data" chunk that runs far past the probed bytes
    // is still found.
    if (bytes.compare(at, 4, id) == 0) return Chunk{at + 8, length};
    if (length > bytes.size()) return std::nullopt;
    // An odd length skips its pad byte too: 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + static_cast<std::size_t>(length) + static_cast<std::size_t>(length & 1);
  }
  return std::nullopt;
}

}  // namespace

AudioHeader RecogniseAudioHeader(const std::string& bytes) {
  // RF64 is the WAV of files beyond 4 GB.
  if ((BeginsWith(bytes, 0, "RIFF") || BeginsWith(bytes, 0, "RF64")) && bytes.size() >= kAudioHeaderBytes &&
      BeginsWith(bytes, 8, "WAVE")) {
    return AudioHeader::kWav;
  }
  if (BeginsWith(bytes, 0, "fLaC")) return AudioHeader::kFlac;
  if (BeginsWith(bytes, 0, "OggS")) return AudioHeader::kOgg;
  return AudioHeader::kNone;
}

int WavChannels(const std::string& bytes) {
  if (RecogniseAudioHeader(bytes) != AudioHeader::kWav) return -1;
  const std::optional<Chunk> format = FindChunk(bytes, "fmt ");
  if (!format || format->at + 4 > bytes.size() || format->length < 4) return -1;
  return static_cast<int>(Little(bytes, format->at + 2, 2));
}

std::optional<WavFormat> ReadWavFormat(const std::string& bytes, std::uint64_t fileBytes) {
  constexpr std::uint64_t kPcm = 1;
  constexpr std::uint64_t kFloat = 3;
  constexpr std::uint64_t kExtensible = 0xFFFE;
  // RF64 counts as WAV above but is refused here, since its 32-bit data length does not carry the
  // real size.
  if (!BeginsWith(bytes, 0, "RIFF") || RecogniseAudioHeader(bytes) != AudioHeader::kWav) return std::nullopt;
  const std::optional<Chunk> format = FindChunk(bytes, "fmt ");
  if (!format || format->length < 16 || format->at + 16 > bytes.size()) return std::nullopt;
  std::uint64_t tag = Little(bytes, format->at, 2);
  if (tag == kExtensible) {
    // The sub-format's first two bytes name the samples as the tag would.
    if (format->length < 40 || format->at + 26 > bytes.size()) return std::nullopt;
    tag = Little(bytes, format->at + 24, 2);
  }
  // Bytes of one frame over all channels: with 4 for 16-bit stereo, 400 data bytes make 100
  // frames.
  const std::uint64_t blockBytes = Little(bytes, format->at + 12, 2);
  WavFormat wav;
  wav.channels = static_cast<unsigned>(Little(bytes, format->at + 2, 2));
  wav.rateHz = static_cast<unsigned>(Little(bytes, format->at + 4, 4));
  if ((tag != kPcm && tag != kFloat) || blockBytes == 0 || wav.channels == 0) return std::nullopt;
  const std::optional<Chunk> data = FindChunk(bytes, "data");
  // The position is compared first, so the unsigned subtraction cannot wrap.
  if (!data || data->length == 0 || data->at > fileBytes || data->length > fileBytes - data->at) return std::nullopt;
  wav.frames = data->length / blockBytes;
  return wav;
}

std::string DescribeAudioHeader(AudioHeader header) {
  switch (header) {
    case AudioHeader::kWav:
      return "a WAV stream";
    case AudioHeader::kFlac:
      return "a FLAC stream";
    case AudioHeader::kOgg:
      return "an Ogg stream";
    case AudioHeader::kNone:
      break;
  }
  return {};
}
