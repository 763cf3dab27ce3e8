/*
 * Builds WAV headers in memory and checks what ReadWavFormat and WavChannels make of them. Le
 * encodes the numbers, FormatChunk and Wav wrap them into chunks and a file header, and the tests
 * join these with a data chunk header. No samples follow: the length of the supposed file is
 * passed beside the bytes, so a few dozen bytes can stand for a file of any size.
 */
#include "tools/zelqmidi/listen/audio_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

// Least significant byte first, as RIFF stores numbers: Le(4000, 4) gives A0 0F 00 00.
std::string Le(std::uint64_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
  return text;
}

// A "fmt " chunk: tag, channels, rate, block bytes (and an extensible tail
// naming `subTag`).
std::string FormatChunk(unsigned tag, unsigned channels, unsigned rate, unsigned block, unsigned subTag = 0) {
  // These fields make 16 bytes, 24 with the chunk header. The extensible tail adds 2 + 2 + 4 + 2 +
  // 14 = 24 more, hence the `whole + 24` in the cases below.
  std::string body = Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * block, 4) + Le(block, 2) + Le(16, 2);
  if (tag == 0xFFFE) body += Le(22, 2) + Le(16, 2) + Le(0, 4) + Le(subTag, 2) + std::string(14, 'g');
  return "fmt " + Le(body.size(), 4) + body;
}

// The size field counts "WAVE" and the chunks, but not the eight bytes before it.
std::string Wav(const std::string& chunks, const char* riff = "RIFF") {
  return riff + Le(4 + chunks.size(), 4) + "WAVE" + chunks;
}

struct HeaderCase {
  const char* name;
  std::string bytes;
  std::uint64_t fileBytes;
  std::optional<WavFormat> expected;
};

TEST(WavHeader, TellsRateChannelsAndLengthOnlyOfPlainWholeFiles) {
  const std::string pcm = FormatChunk(1, 2, 44100, 4);
  const std::string data = "data" + Le(4000, 4);
  // 12 + 24 + 8 + 4000 = 4044 bytes. Frames are data bytes over block bytes, so 4000 / 4 = 1000 in
  // the first case; one byte less in the file and the length is no longer told.
  const std::uint64_t whole = 12 + pcm.size() + 8 + 4000;
  const HeaderCase cases[] = {
      {"16-bit PCM", Wav(pcm + data), whole, WavFormat{44100, 2, 1000}},
      {"a chunk before the data", Wav(FormatChunk(1, 1, 22050, 2) + "LIST" + Le(3, 4) + "abc" + '\0' + data),
       12 + 26 + 12 + 8 + 4000, WavFormat{22050, 1, 2000}},
      {"float samples", Wav(FormatChunk(3, 1, 48000, 4) + data), whole, WavFormat{48000, 1, 1000}},
      {"extensible PCM", Wav(FormatChunk(0xFFFE, 1, 16000, 2, 1) + data), whole + 24, WavFormat{16000, 1, 2000}},
      {"extensible, compressed", Wav(FormatChunk(0xFFFE, 1, 16000, 2, 2) + data), whole + 24, std::nullopt},
      {"ADPCM: samples the block bytes do not count", Wav(FormatChunk(2, 1, 22050, 512) + data), whole, std::nullopt},
      {"cut short: the data claims more than the file holds", Wav(pcm + data), whole - 1, std::nullopt},
      {"streamed: no length yet", Wav(pcm + "data" + Le(0, 4)), whole, std::nullopt},
      {"RF64: the length lies elsewhere", Wav(pcm + data, "RF64"), whole, std::nullopt},
      {"no data chunk in the first bytes", Wav(pcm), whole, std::nullopt},
      {"a format chunk too short", Wav("fmt " + Le(8, 4) + std::string(8, '\1') + data), whole, std::nullopt},
      {"no channels", Wav(FormatChunk(1, 0, 44100, 4) + data), whole, std::nullopt},
      {"no WAV file", "OggS" + std::string(60, '\0'), 64, std::nullopt},
  };
  for (const HeaderCase& c : cases) {
    const std::optional<WavFormat> got = ReadWavFormat(c.bytes, c.fileBytes);
    // Has to be an assertion: after a mismatch the lines below would read an empty optional.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->rateHz, c.expected->rateHz) << c.name;
    EXPECT_EQ(got->channels, c.expected->channels) << c.name;
    EXPECT_EQ(got->frames, c.expected->frames) << c.name;
  }
}

TEST(WavHeader, ChannelsAreReadPastOtherChunks) {
  EXPECT_EQ(WavChannels(Wav("JUNK" + Le(2, 4) + "xx" + FormatChunk(1, 3, 8000, 6))), 3);
  // The largest count that fits the field is 65535, so 70000 is cut to 4464 before it is encoded.
  EXPECT_EQ(WavChannels(Wav(FormatChunk(1, 70000 & 0xFFFF, 8000, 2))), 70000 & 0xFFFF);
  // The chunk claims 1 GiB that the text does not hold, so the search ends without a format chunk
  // and gives -1.
  EXPECT_EQ(WavChannels(Wav("JUNK" + Le(1u << 30, 4))), -1);
  EXPECT_EQ(WavChannels("fLaC"), -1);
}

}  // namespace
