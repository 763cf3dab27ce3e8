#include "tools/zelqmidi/listen/aubio/listen_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cctype>
#include <functional>

#include "tools/zelqmidi/listen/audio_header.h"
#include "tools/zelqmidi/listen/aubio/sound_file_source.h"
#include "tools/zelqmidi/listen/raw_pcm_input.h"

namespace {

constexpr const char* kStandardInput = "-";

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
  char buffer[kAudioHeaderBytes];
  while (header.size() < count) {
    const ssize_t got = ReadOrStop(fd, buffer, count - header.size(), stop, stopped);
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

// A WAV file that claims absurd channels is refused before the decoder sees
// it (the decoder's own failure on it would leak memory).
bool ChannelsAreSane(int fd, std::string& error) {
  std::string bytes(kWavProbeBytes, '\0');
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  const int channels = WavChannels(bytes);
  if (channels < 0 || (channels >= 1 && channels <= static_cast<int>(kMostChannels))) return true;
  error = "it claims " + std::to_string(channels) + " channels; listen hears 1 to " + std::to_string(kMostChannels);
  return false;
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
    if (!ChannelsAreSane(fd, error)) return ListenInputResult::kFailed;
    input.description = request.name;
    // A decoder that opens files by name reaches the file opened here,
    // whatever becomes of its name meanwhile.
    input.audio = OpenAudioFile(KeptCopyOf(fd), "/proc/self/fd/" + std::to_string(fd), request.highestToneHz, error);
    return input.audio ? ListenInputResult::kOpened : ListenInputResult::kFailed;
  }
  std::string first;
  bool stopped = false;
  if (!ReadHeader(fd, first, kAudioHeaderBytes, request.stopRequested, stopped, error)) {
    return stopped ? ListenInputResult::kStopped : ListenInputResult::kFailed;
  }
  const AudioHeader header = RecogniseAudioHeader(first);
  if (header == AudioHeader::kNone) {
    if (!standardInput) {
      error = first.empty() ? "holds no audio"
                            : "holds no WAV, FLAC or Ogg file; raw PCM is read from - (standard input) only";
      return ListenInputResult::kFailed;
    }
    input.description = "standard input, raw 16-bit PCM";
    input.audio = OpenRawPcm(STDIN_FILENO, request.rawRateHz, request.stopRequested, first);
    return ListenInputResult::kOpened;
  }
  // A decoder seeks in its file: the stream's file is copied whole first.
  if (!CopyStream(fd, first, request.copyPath, request.stopRequested, stopped, error)) {
    return stopped ? ListenInputResult::kStopped : ListenInputResult::kFailed;
  }
  const int copy = ::open(request.copyPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (copy < 0) {
    error = "cannot read its copy (" + ErrorText(errno) + ")";
    return ListenInputResult::kFailed;
  }
  Closer copyCloser{copy};
  if (!ChannelsAreSane(copy, error)) return ListenInputResult::kFailed;
  input.description = (standardInput ? std::string("standard input") : request.name) + ", " +
                      DescribeAudioHeader(header);
  input.audio = OpenAudioFile(KeptCopyOf(copy), request.copyPath, request.highestToneHz, error);
  return input.audio ? ListenInputResult::kOpened : ListenInputResult::kFailed;
}
