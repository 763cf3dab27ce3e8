// Peak memory of converting a short and a very long log. Each conversion runs
// in a child process of its own (this program started again), so its maximum
// resident set is the conversion's alone; a conversion that streams its log
// needs about the same memory for both.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "log_generator.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr std::size_t kFramingLines = kHeaderLines + 2;
constexpr std::size_t kLogSizes[] = {100000, 10000000};  // lines in the file

struct Measurement {
  std::size_t m_nLines = 0;
  std::uintmax_t m_nLogBytes = 0;
  std::uintmax_t m_nMidiBytes = 0;
  std::uint32_t m_nNoteChunkBytes = 0;
  long m_nMaxRssKib = 0;
};

std::uint32_t ReadBigEndian(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// Length of the second track chunk (the note track) of a MIDI file, 0 when unreadable.
std::uint32_t ReadNoteChunkBytes(const std::string& midi) {
  std::FILE* file = std::fopen(midi.c_str(), "rb");
  if (file == nullptr) return 0;
  unsigned char header[8];
  std::uint32_t noteChunk = 0;
  if (std::fread(header, 1, 8, file) == 8 && std::fseek(file, ReadBigEndian(header + 4), SEEK_CUR) == 0 &&
      std::fread(header, 1, 8, file) == 8 && std::fseek(file, ReadBigEndian(header + 4), SEEK_CUR) == 0 &&
      std::fread(header, 1, 8, file) == 8 && std::memcmp(header, "MTrk", 4) == 0) {
    noteChunk = ReadBigEndian(header + 4);
  }
  std::fclose(file);
  return noteChunk;
}

// Converts in a child started from this program's file; its own maximum
// resident set comes back with its exit.
bool ConvertInChild(const std::string& directory, const std::string& log, long& maxRssKib) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(2);
    ::execl("/proc/self/exe", "zelqmidi_peak_memory", "--convert", log.c_str(), static_cast<char*>(nullptr));
    ::_exit(3);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return false;
  maxRssKib = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int Convert(const char* log) {
  int lastLine = LogToMidi(log);
  return lastLine > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--convert") == 0) return Convert(argv[2]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: zelqmidi_peak_memory\n");
    return 2;
  }

  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string directory = (base / "zelqmidi-memory-XXXXXX").string();
  if (::mkdtemp(directory.data()) == nullptr) {
    std::perror("zelqmidi_peak_memory: cannot create a temporary directory");
    return 1;
  }

  Measurement results[2];
  bool ok = true;
  for (int i = 0; i < 2 && ok; ++i) {
    Measurement& result = results[i];
    result.m_nLines = kLogSizes[i];
    const std::string stem = directory + "/melody_" + std::to_string(result.m_nLines);
    const std::string log = stem + ".log";
    if (!WriteMelodyLog(log.c_str(), result.m_nLines - kFramingLines)) {
      std::fprintf(stderr, "zelqmidi_peak_memory: cannot write %s\n", log.c_str());
      ok = false;
      break;
    }
    if (!ConvertInChild(directory, log, result.m_nMaxRssKib)) {
      std::fprintf(stderr, "zelqmidi_peak_memory: the conversion of %s failed\n", log.c_str());
      ok = false;
      break;
    }
    result.m_nLogBytes = std::filesystem::file_size(log, error);
    result.m_nMidiBytes = std::filesystem::file_size(stem + ".mid", error);
    result.m_nNoteChunkBytes = ReadNoteChunkBytes(stem + ".mid");
    // The long log would fill the disk if kept.
    std::filesystem::remove(log, error);
  }
  std::filesystem::remove_all(directory, error);
  if (!ok) return 1;

  std::printf("%-22s %14s %14s\n", "", "100k lines", "10M lines");
  std::printf("%-22s %14ju %14ju\n", "log bytes", results[0].m_nLogBytes, results[1].m_nLogBytes);
  std::printf("%-22s %14ju %14ju\n", "MIDI bytes", results[0].m_nMidiBytes, results[1].m_nMidiBytes);
  std::printf("%-22s %14u %14u\n", "note chunk bytes", results[0].m_nNoteChunkBytes, results[1].m_nNoteChunkBytes);
  std::printf("%-22s %14ld %14ld\n", "max resident KiB", results[0].m_nMaxRssKib, results[1].m_nMaxRssKib);
  const long growthKib = results[1].m_nMaxRssKib - results[0].m_nMaxRssKib;
  const long limitKib = static_cast<long>(results[1].m_nNoteChunkBytes / 1024) + 4 * 1024;
  std::printf("growth %ld KiB, limit %ld KiB (note chunk + 4 MiB): %s\n", growthKib, limitKib,
              growthKib <= limitKib ? "ok" : "MISSED");
  // One machine-readable line for bench/run.
  std::printf("peak_memory small_kib=%ld large_kib=%ld large_note_chunk_bytes=%u\n", results[0].m_nMaxRssKib,
              results[1].m_nMaxRssKib, results[1].m_nNoteChunkBytes);
  return 0;
}
