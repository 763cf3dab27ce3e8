#include "tools/zelqmidi/listen/audio_header.h"

namespace {

bool BeginsWith(const std::string& bytes, std::size_t at, const char* magic) {
  return bytes.compare(at, std::char_traits<char>::length(magic), magic) == 0;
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
  auto little = [&bytes](std::size_t at, int count) {
    unsigned long value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  // Chunks after the 12 bytes of "RIFF", its length and "WAVE": an id, a
  // length, the data padded to an even length.
  for (std::size_t at = kAudioHeaderBytes; at + 8 <= bytes.size();) {
    const unsigned long length = little(at + 4, 4);
    if (bytes.compare(at, 4, "fmt ") == 0) {
      return at + 12 <= bytes.size() && length >= 4 ? static_cast<int>(little(at + 10, 2)) : -1;
    }
    if (length > bytes.size()) return -1;
    at += 8 + length + (length & 1);
  }
  return -1;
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
