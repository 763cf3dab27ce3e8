#include "tools/zelqmidi/listen/aubio/listen_input.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "tools/zelqmidi/listen/aubio/sound_file_source.h"
#include "tools/zelqmidi/listen/audio_header.h"
#include "tools/zelqmidi/listen/raw_pcm_input.h"
#include "tools/zelqmidi/listen/wav_stream.h"
#include "tools/zelqmidi/system/system_file.h"

namespace {

constexpr const char* kStandardInput = "-";
// A file's first bytes that are read for its WAV header: they hold it in every
// WAV file written by the usual tools.
constexpr std::size_t kWavProbeBytes = 65536;
// A stream's header is read on in pieces of this size (a piece may reach into
// the first samples, which are kept).
constexpr std::size_t kWavHeaderReadBytes = 512;
// A stream is copied in pieces of this size.
constexpr std::size_t kCopyBytes = 65536;

// The system's words for an error, as the middle of a sentence of ours.
std::string ErrorText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// How reading a stream ended.
enum class Read { kOn, kStopped, kFailed };

// The first bytes of a stream, as many as there are up to `count`.
Read ReadHeader(SystemFile& file, std::string& header, std::size_t count, const std::function<bool()>& stop,
                std::string& error) {
  char buffer[kWavHeaderReadBytes];
  while (header.size() < count) {
    const std::int64_t got = file.ReadSome(buffer, std::min(sizeof buffer, count - header.size()), stop);
    if (got == SystemFile::kStopped) return Read::kStopped;
    if (got == SystemFile::kFailed) {
      error = ErrorText(file.error());
      return Read::kFailed;
    }
    if (got == 0) break;
    header.append(buffer, static_cast<std::size_t>(got));
  }
  return Read::kOn;
}

// The stream, its first bytes already read, copied into a new file to its end
// or to a stop.
Read CopyStream(SystemFile& file, const std::string& first, const std::string& path, const std::function<bool()>& stop,
                std::string& error) {
  SystemFile out = SystemFile::CreatePrivate(path);
  const auto refused = [&] {
    error = "cannot keep a copy of it (" + ErrorText(out.error()) + ")";
    return Read::kFailed;
  };
  if (!out.IsOpen() || !out.WriteAll(first.data(), first.size())) return refused();
  std::string buffer(kCopyBytes, '\0');
  Read result = Read::kOn;
  for (;;) {
    const std::int64_t got = file.ReadSome(buffer.data(), buffer.size(), stop);
    if (got == 0) break;
    if (got == SystemFile::kStopped) {
      result = Read::kStopped;
      break;
    }
    if (got == SystemFile::kFailed) {
      error = ErrorText(file.error());
      return Read::kFailed;
    }
    if (!out.WriteAll(buffer.data(), static_cast<std::size_t>(got))) return refused();
  }
  if (!out.Close()) return refused();
  return result;
}

// A WAV or RF64 file's header is judged before the decoder sees it: one
// that claims absurd channels or sample sizes is refused (the decoder would
// guess at it, or leak memory), and one cut short is told at its end.
// False, with `error` set, for a damaged header.
bool CheckWavFile(SystemFile& file, std::uint64_t fileBytes, std::string& knownDamage, std::string& error) {
  std::string bytes(kWavProbeBytes, '\0');
  const std::int64_t got = file.ReadAt(bytes.data(), bytes.size(), 0);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  if (RecogniseAudioHeader(bytes) != AudioHeader::kWav) return true;
  WavSamples samples;
  std::string problem;
  switch (ReadWavHeader(bytes, samples, problem)) {
    case WavHeaderResult::kDamaged:
      error = "it is damaged (" + problem + ")";
      return false;
    case WavHeaderResult::kRead:
      if (samples.lengthKnown && samples.dataAt + samples.dataBytes > fileBytes) {
        knownDamage = DescribeShortfall(samples, fileBytes > samples.dataAt ? fileBytes - samples.dataAt : 0);
      }
      return true;
    case WavHeaderResult::kIncomplete:  // a header longer than the bytes looked at: left to the decoder
    case WavHeaderResult::kEncoded:
      return true;
  }
  return true;
}

// A file opened for reading, judged and decoded where it is.
ListenInputResult OpenFile(SystemFile file, std::uint64_t fileBytes, double highestToneHz, ListenInput& input,
                           std::string& error) {
  std::string knownDamage;
  if (!CheckWavFile(file, fileBytes, knownDamage, error)) return ListenInputResult::kFailed;
  input.audio = OpenAudioFile(std::move(file), highestToneHz, knownDamage, error);
  return input.audio ? ListenInputResult::kOpened : ListenInputResult::kFailed;
}

// The header of a WAV or RF64 stream, read on from `first` until its samples
// begin; kFailed with `error` set for a damaged one.
ListenInputResult ReadWavStreamHeader(SystemFile& file, std::string& first, WavSamples& samples,
                                      WavHeaderResult& result, const std::function<bool()>& stop, std::string& error) {
  std::string problem;
  for (;;) {
    result = ReadWavHeader(first, samples, problem);
    if (result == WavHeaderResult::kDamaged) {
      error = "it is damaged (" + problem + ")";
      return ListenInputResult::kFailed;
    }
    if (result != WavHeaderResult::kIncomplete) return ListenInputResult::kOpened;
    const std::size_t had = first.size();
    const Read read = ReadHeader(file, first, had + kWavHeaderReadBytes, stop, error);
    if (read != Read::kOn) return read == Read::kStopped ? ListenInputResult::kStopped : ListenInputResult::kFailed;
    if (first.size() == had) {
      error = "it is damaged (it ends within its header)";
      return ListenInputResult::kFailed;
    }
  }
}

// What is wrong with a stream that holds none of the files listen reads.
std::string NoAudioProblem(bool standardInput, bool empty) {
  if (empty) return "holds no audio";
  if (standardInput) {
    return "holds no WAV, FLAC, Ogg or MP3 stream; for raw PCM (signed 16-bit little-endian mono) give --raw, "
           "and --rate unless it is at 44100 Hz";
  }
  return "holds no WAV, FLAC, Ogg or MP3 file; raw PCM is read from - (standard input) only, with --raw";
}

// A decoder seeks in its file: the stream's file is copied first. A stop
// ends the copy, and what was copied until then is heard.
ListenInputResult HearCopiedStream(SystemFile& file, const std::string& first, const ListenInputRequest& request,
                                   ListenInput& input, std::string& error) {
  const Read read = CopyStream(file, first, request.copyPath, request.stopRequested, error);
  if (read == Read::kFailed) return ListenInputResult::kFailed;
  // A stop between two reads lets the copy run on to the end of the stream.
  const bool stopped = read == Read::kStopped || (request.stopRequested && request.stopRequested());
  SystemFile copy = SystemFile::OpenForReading(request.copyPath);
  FileFacts copied;
  if (!copy.IsOpen() || !copy.Facts(copied)) {
    error = "cannot read its copy (" + ErrorText(copy.error()) + ")";
    return ListenInputResult::kFailed;
  }
  const ListenInputResult opened = OpenFile(std::move(copy), copied.sizeBytes, request.highestToneHz, input, error);
  if (opened == ListenInputResult::kOpened && stopped) input.audio->HearWholeAfterStop();
  return opened;
}

// A stream (standard input, a FIFO, a device) is known by its first bytes: a
// WAV stream of PCM or float samples is heard as it comes, any other copied.
ListenInputResult OpenStream(SystemFile file, const ListenInputRequest& request, bool standardInput, ListenInput& input,
                             std::string& error) {
  std::string first;
  const Read read = ReadHeader(file, first, kAudioHeaderBytes, request.stopRequested, error);
  if (read != Read::kOn) return read == Read::kStopped ? ListenInputResult::kStopped : ListenInputResult::kFailed;
  const AudioHeader header = RecogniseAudioHeader(first);
  if (header == AudioHeader::kNone) {
    error = NoAudioProblem(standardInput, first.empty());
    return ListenInputResult::kFailed;
  }
  input.description = (standardInput ? std::string("standard input") : request.name) + ", " +
                      DescribeAudioHeader(header);
  if (header == AudioHeader::kWav) {
    // PCM and float samples need no seeking: they are heard as they come.
    WavSamples samples;
    WavHeaderResult result = WavHeaderResult::kIncomplete;
    const ListenInputResult got = ReadWavStreamHeader(file, first, samples, result, request.stopRequested, error);
    if (got != ListenInputResult::kOpened) return got;
    if (result == WavHeaderResult::kRead) {
      input.audio = HearSoundFrames(OpenWavStream(std::move(file), samples, first, request.stopRequested),
                                    request.highestToneHz, error);
      return input.audio ? ListenInputResult::kOpened : ListenInputResult::kFailed;
    }
  }
  return HearCopiedStream(file, first, request, input, error);
}

}  // namespace

ListenInputResult OpenListenInput(const ListenInputRequest& request, ListenInput& input, std::string& error) {
  const bool standardInput = request.name == kStandardInput;
  // A FIFO waits here for its writer; a stop signal cuts the wait short.
  SystemFile file = standardInput ? SystemFile::StandardInput()
                                  : SystemFile::OpenForReading(request.reached, request.stopRequested);
  if (file.stopped()) return ListenInputResult::kStopped;
  FileFacts facts;
  if (!file.IsOpen() || !file.Facts(facts)) {
    error = ErrorText(file.error());
    return ListenInputResult::kFailed;
  }
  if (facts.kind == FileKind::kDirectory) {
    error = "is a directory";
    return ListenInputResult::kFailed;
  }
  if (facts.kind == FileKind::kRegular && !standardInput) {
    input.description = request.name;
    return OpenFile(std::move(file), facts.sizeBytes, request.highestToneHz, input, error);
  }
  if (standardInput && request.raw) {
    input.description = "standard input, raw 16-bit PCM";
    input.audio = OpenRawPcm(std::move(file), request.rawRateHz, request.stopRequested);
    return ListenInputResult::kOpened;
  }
  return OpenStream(std::move(file), request, standardInput, input, error);
}
