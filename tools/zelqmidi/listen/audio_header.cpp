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
