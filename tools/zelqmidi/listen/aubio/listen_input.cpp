#include "tools/zelqmidi/listen/aubio/listen_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>

#include "tools/zelqmidi/listen/audio_header.h"
#include "tools/zelqmidi/listen/aubio/sound_file_source.h"
#include "tools/zelqmidi/listen/raw_pcm_input.h"
#include "tools/zelqmidi/listen/wav_stream.h"

namespace {

constexpr const char* kStandardInput = "-";
// A file's first bytes that are read for its WAV header: they hold it in every
// WAV file written by the usual tools.
constexpr std::size_t kWavProbeBytes = 65536;
// A stream's header is read on in pieces of this size (a piece may reach into
// the first samples, which are kept).
constexpr std::size_t kWavHeaderReadBytes = 512;

// Closes a descriptor of ours (never standard input) at the end of its scope.
struct Closer {
  explicit Closer(int descriptor) : fd(descriptor) {}
  int fd;
  ~Closer() {
    if (fd != STDIN_FILENO) ::close(fd);
  }
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
};

// The system's words for an error, as the middle of a sentence of ours.
std::string ErrorText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// A read that a stop signal cuts short: the bytes read, 0 at the end, -1 on
// an error (errno) or a stop (`stopped`).
ssize_t ReadOrStop(int fd, char* buffer, std::size_t size, const std::function<bool()>& stop, bool& stopped) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
    if (stop && stop()) {
      stopped = true;
      return -1;
    }
  }
}

// The first bytes of a stream, as many as there are up to `count`.
bool ReadHeader(int fd, std::string& header, std::size_t count, const std::function<bool()>& stop, bool& stopped,
                std::string& error) {
  char buffer[kWavHeaderReadBytes];
  while (header.size() < count) {
    const ssize_t got = ReadOrStop(fd, buffer, std::min(sizeof buffer, count - header.size()), stop, stopped);
    if (got < 0) {
      if (!stopped) error = ErrorText(errno);
      return false;
    }
    if (got == 0) break;
    header.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// The stream, its first bytes already read, copied whole into a new file.
bool CopyStream(int fd, const std::string& first, const std::string& path, const std::function<bool()>& stop,
                bool& stopped, std::string& error) {
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    error = "cannot keep a copy of it (" + ErrorText(errno) + ")";
    return false;
  }
  auto writeAll = [out](const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t written = ::write(out, data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  };
  bool copied = writeAll(first.data(), first.size());
  char buffer[65536];
  while (copied) {
    const ssize_t got = ReadOrStop(fd, buffer, sizeof buffer, stop, stopped);
    if (got < 0) {
      if (!stopped) error = ErrorText(errno);
      copied = false;
      break;
    }
    if (got == 0) break;
    if (!writeAll(buffer, static_cast<std::size_t>(got))) {
      error = "cannot keep a copy of it (" + ErrorText(errno) + ")";
      copied = false;
    }
  }
  copied = ::close(out) == 0 && copied;
  return copied;
}

// A WAV or RF64 file's header is judged before the decoder sees it: one
// that claims absurd channels or sample sizes is refused (the decoder would
// guess at it, or leak memory), and one cut short is told at its end.
// False, with `error` set, for a damaged header.
bool CheckWavFile(int fd, std::uint64_t fileBytes, std::string& knownDamage, std::string& error) {
  std::string bytes(kWavProbeBytes, '\0');
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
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

// The header of a WAV or RF64 stream, read on from `first` until its samples
// begin; kFailed with `error` set for a damaged one.
ListenInputResult ReadWavStreamHeader(int fd, std::string& first, WavSamples& samples, WavHeaderResult& result,
                                      const std::function<bool()>& stop, std::string& error) {
  std::string problem;
  for (;;) {
    result = ReadWavHeader(first, samples, problem);
    if (result == WavHeaderResult::kDamaged) {
      error = "it is damaged (" + problem + ")";
      return ListenInputResult::kFailed;
    }
    if (result != WavHeaderResult::kIncomplete) return ListenInputResult::kOpened;
    const std::size_t had = first.size();
    bool stopped = false;
    if (!ReadHeader(fd, first, had + kWavHeaderReadBytes, stop, stopped, error)) {
      return stopped ? ListenInputResult::kStopped : ListenInputResult::kFailed;
    }
    if (first.size() == had) {
      error = "it is damaged (it ends within its header)";
      return ListenInputResult::kFailed;
    }
  }
}

// A second descriptor of the same open file, for the input to keep.
int KeptCopyOf(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace

ListenInputResult OpenListenInput(const ListenInputRequest& request, ListenInput& input, std::string& error) {
  const bool standardInput = request.name == kStandardInput;
  int fd = STDIN_FILENO;
  if (!standardInput) {
    // A FIFO waits here for its writer; a stop signal cuts the wait short.
    while ((fd = ::open(request.reached.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
      if (errno != EINTR) {
        error = ErrorText(errno);
        return ListenInputResult::kFailed;
      }
      if (request.stopRequested && request.stopRequested()) return ListenInputResult::kStopped;
    }
  }
  Closer closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = ErrorText(errno);
    return ListenInputResult::kFailed;
  }
  if (S_ISDIR(status.st_mode)) {
    error = "is a directory";
    return ListenInputResult::kFailed;
  }
  if (S_ISREG(status.st_mode) && !standardInput) {
    std::string knownDamage;
    if (!CheckWavFile(fd, static_cast<std::uint64_t>(status.st_size), knownDamage, error)) {
      return ListenInputResult::kFailed;
    }
    input.description = request.name;
    // A decoder that opens files by name reaches the file opened here,
    // whatever becomes of its name meanwhile.
    input.audio = OpenAudioFile(KeptCopyOf(fd), "/proc/self/fd/" + std::to_string(fd), request.highestToneHz,
                                knownDamage, error);
    return input.audio ? ListenInputResult::kOpened : ListenInputResult::kFailed;
  }
  const std::string streamName = standardInput ? std::string("standard input") : request.name;
  if (standardInput && request.raw) {
    input.description = "standard input, raw 16-bit PCM";
    input.audio = OpenRawPcm(STDIN_FILENO, request.rawRateHz, request.stopRequested);
    return ListenInputResult::kOpened;
  }
  std::string first;
  bool stopped = false;
  if (!ReadHeader(fd, first, kAudioHeaderBytes, request.stopRequested, stopped, error)) {
    return stopped ? ListenInputResult::kStopped : ListenInputResult::kFailed;
  }
  const AudioHeader header = RecogniseAudioHeader(first);
  if (header == AudioHeader::kNone) {
    if (first.empty()) {
      error = "holds no audio";
    } else if (standardInput) {
      error = "holds no WAV, FLAC, Ogg or MP3 stream; for raw PCM (signed 16-bit little-endian mono) give --raw, "
              "and --rate unless it is at 44100 Hz";
    } else {
      error = "holds no WAV, FLAC, Ogg or MP3 file; raw PCM is read from - (standard input) only, with --raw";
    }
    return ListenInputResult::kFailed;
  }
  input.description = streamName + ", " + DescribeAudioHeader(header);
  if (header == AudioHeader::kWav) {
    // PCM and float samples need no seeking: they are heard as they come.
    WavSamples samples;
    WavHeaderResult result = WavHeaderResult::kIncomplete;
    const ListenInputResult read = ReadWavStreamHeader(fd, first, samples, result, request.stopRequested, error);
    if (read != ListenInputResult::kOpened) return read;
    if (result == WavHeaderResult::kRead) {
      input.audio = HearSoundFrames(OpenWavStream(KeptCopyOf(fd), samples, first, request.stopRequested),
                                    request.highestToneHz, error);
      return input.audio ? ListenInputResult::kOpened : ListenInputResult::kFailed;
    }
  }
  // A decoder seeks in its file: the stream's file is copied first. A stop
  // ends the copy, and what was copied until then is heard.
  if (!CopyStream(fd, first, request.copyPath, request.stopRequested, stopped, error) && !stopped) {
    return ListenInputResult::kFailed;
  }
  // A stop between two reads lets the copy run on to the end of the stream.
  if (request.stopRequested && request.stopRequested()) stopped = true;
  const int copy = ::open(request.copyPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (copy < 0) {
    error = "cannot read its copy (" + ErrorText(errno) + ")";
    return ListenInputResult::kFailed;
  }
  Closer copyCloser{copy};
  struct stat copied {};
  std::string knownDamage;
  if (::fstat(copy, &copied) != 0 || !CheckWavFile(copy, static_cast<std::uint64_t>(copied.st_size), knownDamage, error)) {
    if (error.empty()) error = "cannot read its copy (" + ErrorText(errno) + ")";
    return ListenInputResult::kFailed;
  }
  input.audio = OpenAudioFile(KeptCopyOf(copy), request.copyPath, request.highestToneHz, knownDamage, error);
  if (!input.audio) return ListenInputResult::kFailed;
  if (stopped) input.audio->HearWholeAfterStop();
  return ListenInputResult::kOpened;
}
