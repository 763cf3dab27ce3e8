#include "tools/zelqmidi/listen/audio_header.h"

#include <cstdio>

#include "tools/zelqmidi/listen/audio_input.h"

namespace {

// Lengths that a live recorder writes into a header before it knows the
// real one (and may never come back to fix).
constexpr std::uint64_t kLiveLengths[] = {0, 0x7FFFFFFF, 0xFFFFFFFF};
constexpr std::uint64_t kRf64LengthElsewhere = 0xFFFFFFFF;  // the length is in the "ds64" chunk
constexpr unsigned kTagPcm = 1;
constexpr unsigned kTagFloat = 3;
constexpr unsigned kTagExtensible = 0xFFFE;
constexpr std::size_t kChunkHeaderBytes = 8;        // an id and a length
constexpr std::size_t kFormatBytes = 16;            // the "fmt " chunk's fields read for any tag
constexpr std::size_t kExtensibleFormatBytes = 26;  // up to the sub-format's tag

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

bool IsLiveLength(std::uint64_t length) {
  for (std::uint64_t live : kLiveLengths) {
    if (length == live) return true;
  }
  return false;
}

// An MPEG audio frame header: 11 set bits, then a version, a layer, a bit
// rate and a sample rate that are not the reserved values.
bool IsMpegFrameHeader(const std::string& bytes) {
  if (bytes.size() < 3) return false;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
  const unsigned version = (byte(1) >> 3) & 3;
  const unsigned layer = (byte(1) >> 1) & 3;
  const unsigned bitRate = byte(2) >> 4;
  const unsigned sampleRate = (byte(2) >> 2) & 3;
  return byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0 && version != 1 && layer != 0 && bitRate != 0xF && sampleRate != 3;
}

// The samples' format from a "fmt " chunk at `at` of `length` bytes.
WavHeaderResult ReadFormat(const std::string& bytes, std::size_t at, std::uint64_t length, WavSamples& samples,
                           std::string& problem) {
  if (length < kFormatBytes) {
    problem = "its format chunk is cut short";
    return WavHeaderResult::kDamaged;
  }
  unsigned tag = static_cast<unsigned>(Little(bytes, at, 2));
  samples.channels = static_cast<unsigned>(Little(bytes, at + 2, 2));
  samples.rateHz = static_cast<unsigned>(Little(bytes, at + 4, 4));
  const auto frameBytes = static_cast<unsigned>(Little(bytes, at + 12, 2));
  unsigned bits = static_cast<unsigned>(Little(bytes, at + 14, 2));
  if (samples.channels < 1 || samples.channels > kMostChannels) {
    problem = "it claims " + std::to_string(samples.channels) + " channels; listen hears 1 to " +
              std::to_string(kMostChannels);
    return WavHeaderResult::kDamaged;
  }
  if (tag == kTagExtensible) {
    if (length < kExtensibleFormatBytes) {
      problem = "its format chunk is cut short";
      return WavHeaderResult::kDamaged;
    }
    // The sub-format's first two bytes name the samples as the tag would; the
    // valid bits may be fewer than the bits each sample is stored in.
    tag = static_cast<unsigned>(Little(bytes, at + 24, 2));
    const auto validBits = static_cast<unsigned>(Little(bytes, at + 18, 2));
    if (validBits > bits) {
      problem = "its header claims " + std::to_string(validBits) + " valid bits in samples of " + std::to_string(bits);
      return WavHeaderResult::kDamaged;
    }
  }
  if (tag != kTagPcm && tag != kTagFloat) return WavHeaderResult::kEncoded;
  samples.isFloat = tag == kTagFloat;
  const bool sizeFits = samples.isFloat ? bits == 32 || bits == 64 : bits % 8 == 0 && bits >= 8 && bits <= 32;
  if (!sizeFits) {
    problem = "its header claims " + std::to_string(bits) + "-bit " + (samples.isFloat ? "float " : "") + "samples";
    return WavHeaderResult::kDamaged;
  }
  samples.sampleBytes = bits / 8;
  if (frameBytes != samples.frameBytes()) {
    problem = "its header claims " + std::to_string(frameBytes) + " bytes a frame for " +
              std::to_string(samples.channels) + " channels of " + std::to_string(bits) + " bits";
    return WavHeaderResult::kDamaged;
  }
  return WavHeaderResult::kRead;
}

}  // namespace

AudioHeader RecogniseAudioHeader(const std::string& bytes) {
  if ((BeginsWith(bytes, 0, "RIFF") || BeginsWith(bytes, 0, "RF64")) && bytes.size() >= kAudioHeaderBytes &&
      BeginsWith(bytes, 8, "WAVE")) {
    return AudioHeader::kWav;
  }
  if (BeginsWith(bytes, 0, "fLaC")) return AudioHeader::kFlac;
  if (BeginsWith(bytes, 0, "OggS")) return AudioHeader::kOgg;
  // An ID3 tag (its major version and revision are never 0xFF), or a first frame.
  if ((BeginsWith(bytes, 0, "ID3") && bytes.size() >= 5 && bytes[3] != '\xFF' && bytes[4] != '\xFF') ||
      IsMpegFrameHeader(bytes)) {
    return AudioHeader::kMp3;
  }
  return AudioHeader::kNone;
}

std::string DescribeAudioHeader(AudioHeader header) {
  switch (header) {
    case AudioHeader::kWav:
      return "a WAV stream";
    case AudioHeader::kFlac:
      return "a FLAC stream";
    case AudioHeader::kOgg:
      return "an Ogg stream";
    case AudioHeader::kMp3:
      return "an MP3 stream";
    case AudioHeader::kNone:
      break;
  }
  return {};
}

WavHeaderResult ReadWavHeader(const std::string& bytes, WavSamples& samples, std::string& problem) {
  samples = WavSamples{};
  const bool rf64 = BeginsWith(bytes, 0, "RF64");
  bool haveFormat = false;
  std::uint64_t rf64DataBytes = 0;
  for (std::size_t at = kAudioHeaderBytes;;) {
    if (at > kMostWavHeaderBytes) {
      problem = "no samples begin within its first " + std::to_string(kMostWavHeaderBytes) + " bytes";
      return WavHeaderResult::kDamaged;
    }
    if (at + kChunkHeaderBytes > bytes.size()) return WavHeaderResult::kIncomplete;
    const std::uint64_t length = Little(bytes, at + 4, 4);
    const std::size_t body = at + kChunkHeaderBytes;
    if (BeginsWith(bytes, at, "data")) {
      if (!haveFormat) {
        problem = "its samples come before their format";
        return WavHeaderResult::kDamaged;
      }
      samples.dataAt = body;
      samples.dataBytes = rf64 && length == kRf64LengthElsewhere ? rf64DataBytes : length;
      samples.lengthKnown = !IsLiveLength(samples.dataBytes);
      return WavHeaderResult::kRead;
    }
    // The chunks before the samples are read whole.
    if (length > kMostWavHeaderBytes) {
      problem = "a chunk before its samples claims " + std::to_string(length) + " bytes";
      return WavHeaderResult::kDamaged;
    }
    if (body + length > bytes.size()) return WavHeaderResult::kIncomplete;
    if (BeginsWith(bytes, at, "ds64") && length >= 16) {
      rf64DataBytes = Little(bytes, body + 8, 8);  // after the whole file's length
    } else if (BeginsWith(bytes, at, "fmt ")) {
      const WavHeaderResult format = ReadFormat(bytes, body, length, samples, problem);
      if (format != WavHeaderResult::kRead) return format;
      haveFormat = true;
    }
    at = body + static_cast<std::size_t>(length) + static_cast<std::size_t>(length & 1);
  }
}

std::string DescribeShortfall(const WavSamples& samples, std::uint64_t heldBytes) {
  const auto seconds = [&](std::uint64_t bytes) {
    char text[32];
    const std::uint64_t wholeFrames = bytes / samples.frameBytes();
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(wholeFrames) / static_cast<double>(samples.rateHz));
    return std::string(text);
  };
  return "its samples end after " + seconds(heldBytes) + " of the " + seconds(samples.dataBytes) + " its header claims";
}
