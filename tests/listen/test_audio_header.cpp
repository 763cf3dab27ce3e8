/*
 * Checks how the first bytes of a sound are recognised, how a WAV header is read and how a cut
 * file is described, all on bytes built in memory. Small builders nest: Le writes the numbers,
 * FormatChunk and Data make chunks of them, and Wav wraps the chunks in the outer header. Tables
 * of such inputs then go to RecogniseAudioHeader and ReadWavHeader, whose results are compared row
 * by row. Hardly any row carries samples, since the header alone decides the answer.
 */
#include "tools/zelqmidi/listen/audio_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Little-endian, lowest byte first: Le(22050, 2) gives 0x22 0x56. Higher bytes that do not fit are
// dropped; `bytes` may be at most 8, or the shift would exceed the value's width.
std::string Le(std::uint64_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
  return text;
}

// A "fmt " chunk: tag, channels, rate, block bytes, bits (and an extensible
// tail naming `subTag`, with all bits valid).
std::string FormatChunk(unsigned tag, unsigned channels, unsigned rate, unsigned block, unsigned bits = 16,
                        unsigned subTag = 0) {
  // 16 bytes: 2 + 2 + 4 + 4 + 2 + 2. The fifth number is bytes a second, for instance 44100 * 4 =
  // 176400.
  std::string body = Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * block, 4) + Le(block, 2) + Le(bits, 2);
  // The tail's size is 22 = 2 + 4 + 2 + 14, which makes the body 40 bytes. `subTag` fills the
  // first two bytes of the 16-byte sub-format; the rest is filler, and the extensible PCM row
  // below must be read in spite of it.
  if (tag == 0xFFFE) body += Le(22, 2) + Le(bits, 2) + Le(0, 4) + Le(subTag, 2) + std::string(14, 'g');
  return "fmt " + Le(body.size(), 4) + body;
}

// The outer size counts "WAVE" and the chunks but not the 8 bytes before them, so the first chunk
// starts at offset 12.
std::string Wav(const std::string& chunks, const char* riff = "RIFF") {
  return riff + Le(4 + chunks.size(), 4) + "WAVE" + chunks;
}

// Only the chunk's header: `claimed` is what it says, and no samples follow. Values beyond 32 bits
// lose their upper half, which is why the RF64 row puts its length in a ds64 chunk.
std::string Data(std::uint64_t claimed) { return "data" + Le(claimed, 4); }

// An MP3 frame starts with eleven set bits, and so does full-scale negative PCM, so the fields
// after them must decide. 0xFB names layer III and 0x90 bit rate index 9; 0xF9 has the reserved
// layer and 0xF0 the unusable index 15.
TEST(AudioHeader, RecognisesEachFormatByItsFirstBytes) {
  const struct {
    const char* name;
    // Rows with zero bytes give a length or append them, because a bare literal would end at its
    // first zero.
    std::string bytes;
    AudioHeader expected;
  } cases[] = {
      {"WAV", Wav(""), AudioHeader::kWav},
      {"RF64", Wav("", "RF64"), AudioHeader::kWav},
      {"FLAC", "fLaC" + std::string(8, '\0'), AudioHeader::kFlac},
      {"Ogg", "OggS" + std::string(8, '\0'), AudioHeader::kOgg},
      {"MP3 with an ID3 tag", std::string("ID3\x04\x00", 5) + std::string(7, '\0'), AudioHeader::kMp3},
      {"MP3 from its first frame (MPEG-1 layer III, 128 kbit/s, 44.1 kHz)", std::string("\xFF\xFB\x90\x00", 4),
       AudioHeader::kMp3},
      {"MPEG-2 layer III at 22.05 kHz", std::string("\xFF\xF3\x40\xC4", 4), AudioHeader::kMp3},
      {"a frame sync with a reserved bit rate", std::string("\xFF\xFB\xF0\x00", 4), AudioHeader::kNone},
      {"a frame sync with a reserved layer", std::string("\xFF\xF9\x90\x00", 4), AudioHeader::kNone},
      {"full-scale negative PCM", std::string(12, '\xFF'), AudioHeader::kNone},
      {"silent PCM", std::string(12, '\0'), AudioHeader::kNone},
      {"a WAV stream that ended in its first bytes", "RIFF\x24", AudioHeader::kNone},
      {"text", "just some text", AudioHeader::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(RecogniseAudioHeader(c.bytes), c.expected) << c.name;
}

TEST(WavHeader, TellsWhereTheSamplesBeginAndHowTheyAreStored) {
  const std::string pcm = FormatChunk(1, 2, 44100, 4);
  const struct {
    const char* name;
    std::string bytes;
    // The data offset adds up from the chunks: 12 + (8 + 16) + 8 = 44. The LIST chunk adds 8 + 3
    // and a padding byte, as chunks start on even offsets: 56. An extensible format is 24 bytes
    // longer: 68. A ds64 chunk adds 8 + 28: 80.
    WavSamples expected;  // rate, channels, sample bytes, float, data at, data bytes, length known
  } cases[] = {
      {"16-bit PCM", Wav(pcm + Data(4000)), {44100, 2, 2, false, 44, 4000, true}},
      {"a chunk before the data",
       Wav(FormatChunk(1, 1, 22050, 2) + "LIST" + Le(3, 4) + "abc" + '\0' + Data(4000)),
       {22050, 1, 2, false, 56, 4000, true}},
      {"8-bit", Wav(FormatChunk(1, 1, 8000, 1, 8) + Data(10)), {8000, 1, 1, false, 44, 10, true}},
      {"24-bit", Wav(FormatChunk(1, 2, 48000, 6, 24) + Data(60)), {48000, 2, 3, false, 44, 60, true}},
      {"float", Wav(FormatChunk(3, 1, 48000, 4, 32) + Data(40)), {48000, 1, 4, true, 44, 40, true}},
      {"double", Wav(FormatChunk(3, 1, 48000, 8, 64) + Data(80)), {48000, 1, 8, true, 44, 80, true}},
      {"extensible PCM", Wav(FormatChunk(0xFFFE, 1, 16000, 2, 16, 1) + Data(20)), {16000, 1, 2, false, 68, 20, true}},
      // A live recorder writes its header before it knows the length.
      {"a live recorder's length 0", Wav(pcm + Data(0)), {44100, 2, 2, false, 44, 0, false}},
      {"a live recorder's length 0x7fffffff", Wav(pcm + Data(0x7FFFFFFF)), {44100, 2, 2, false, 44, 0x7FFFFFFF, false}},
      {"a live recorder's length 0xffffffff", Wav(pcm + Data(0xFFFFFFFF)), {44100, 2, 2, false, 44, 0xFFFFFFFF, false}},
      {"RF64: the length in its ds64 chunk",
       Wav("ds64" + Le(28, 4) + Le(0, 8) + Le(6000000000, 8) + Le(0, 8) + Le(0, 4) + pcm + Data(0xFFFFFFFF), "RF64"),
       {44100, 2, 2, false, 80, 6000000000, true}},
  };
  for (const auto& c : cases) {
    WavSamples got;
    std::string problem;
    // Stops at the first header that is not read, since its fields would mean nothing.
    ASSERT_EQ(ReadWavHeader(c.bytes, got, problem), WavHeaderResult::kRead) << c.name << ": " << problem;
    EXPECT_EQ(got.rateHz, c.expected.rateHz) << c.name;
    EXPECT_EQ(got.channels, c.expected.channels) << c.name;
    EXPECT_EQ(got.sampleBytes, c.expected.sampleBytes) << c.name;
    EXPECT_EQ(got.isFloat, c.expected.isFloat) << c.name;
    EXPECT_EQ(got.dataAt, c.expected.dataAt) << c.name;
    EXPECT_EQ(got.dataBytes, c.expected.dataBytes) << c.name;
    // The placeholder lengths 0, 0x7FFFFFFF and 0xFFFFFFFF stay in dataBytes as claimed;
    // lengthKnown alone tells a caller not to rely on them.
    EXPECT_EQ(got.lengthKnown, c.expected.lengthKnown) << c.name;
  }
}

// Damaged, encoded and incomplete are kept apart: only the last can be mended by more bytes. The
// gigabyte chunk is damaged although its bytes are merely absent, so a reader need not wait for
// 1073741824 of them.
TEST(WavHeader, SaysHowAHeaderIsDamagedAndWhenItNeedsMoreBytes) {
  const std::string pcm = FormatChunk(1, 1, 44100, 2);
  const struct {
    const char* name;
    // Each damaged row breaks one thing: 200 channels come with a fitting frame of 400 bytes,
    // while 3 bytes a frame clash with 2 channels of 2 bytes. The cut at 30 leaves 10 of the
    // format's 16 bytes.
    std::string bytes;
    WavHeaderResult expected;
    const char* problem;  // words of the problem, for kDamaged
  } cases[] = {
      {"7-bit samples", Wav(FormatChunk(1, 1, 44100, 1, 7) + Data(100)), WavHeaderResult::kDamaged, "7-bit samples"},
      {"16-bit float samples", Wav(FormatChunk(3, 1, 44100, 2, 16) + Data(100)), WavHeaderResult::kDamaged,
       "16-bit float samples"},
      {"a frame size that does not fit", Wav(FormatChunk(1, 2, 44100, 3) + Data(100)), WavHeaderResult::kDamaged,
       "3 bytes a frame for 2 channels of 16 bits"},
      {"200 channels", Wav(FormatChunk(1, 200, 44100, 400) + Data(100)), WavHeaderResult::kDamaged, "200 channels"},
      {"no channels", Wav(FormatChunk(1, 0, 44100, 2) + Data(100)), WavHeaderResult::kDamaged, "0 channels"},
      {"a format chunk too short", Wav("fmt " + Le(8, 4) + std::string(8, '\1') + Data(100)), WavHeaderResult::kDamaged,
       "format chunk is cut short"},
      {"samples before their format", Wav(Data(100) + pcm), WavHeaderResult::kDamaged, "before their format"},
      {"a gigabyte chunk before the samples", Wav("JUNK" + Le(1u << 30, 4)), WavHeaderResult::kDamaged,
       "claims 1073741824 bytes"},
      {"ADPCM", Wav(FormatChunk(2, 1, 22050, 512, 4) + Data(100)), WavHeaderResult::kEncoded, ""},
      {"extensible, compressed", Wav(FormatChunk(0xFFFE, 1, 16000, 2, 16, 2) + Data(100)), WavHeaderResult::kEncoded,
       ""},
      {"cut within the format chunk", Wav(pcm).substr(0, 30), WavHeaderResult::kIncomplete, ""},
      {"no chunk yet", Wav(""), WavHeaderResult::kIncomplete, ""},
      {"the data chunk's header not yet whole", Wav(pcm + "data"), WavHeaderResult::kIncomplete, ""},
  };
  for (const auto& c : cases) {
    WavSamples got;
    std::string problem;
    EXPECT_EQ(ReadWavHeader(c.bytes, got, problem), c.expected) << c.name;
    // An empty `problem` is found in any string, so for encoded and incomplete headers the text is
    // not checked.
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
  }
}

TEST(WavHeader, ACutFileSaysHowMuchOfItsSoundIsThere) {
  // 44100 * 1 * 2 = 88200 bytes a second, so 956 bytes last 0.0108 s and the claimed 2119168 last
  // 24.027 s, rounded to 0.01 and 24.03.
  WavSamples samples;
  samples.rateHz = 44100;
  samples.channels = 1;
  samples.sampleBytes = 2;
  samples.dataBytes = 2119168;
  EXPECT_EQ(DescribeShortfall(samples, 956), "its samples end after 0.01 s of the 24.03 s its header claims");
}

}  // namespace
