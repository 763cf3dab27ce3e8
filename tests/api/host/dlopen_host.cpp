// A host as the library meets it in the field: it loads the shared library
// at run time, binds every export by its decorated name, writes settings,
// installs its own warning handler and records through the bound functions.
// It knows nothing of the library beyond those names and types.
//
// Usage: zelqmidi_dlopen_host <path of libzelqmidi.so>
// Runs in a private temporary directory; exit status 0 when every check holds.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using StartFunction = int (*)();
using RecordFunction = int (*)(const char*);
using StopFunction = int (*)(const char*);
using LogFunction = int (*)(const char*);
using NumberFunction = unsigned int (*)();
using Handler = void (*)(const char*, const char*);
using SetHandlerFunction = void (*)(Handler);

int g_failures = 0;

void Check(bool condition, const std::string& what) {
  if (condition) return;
  ++g_failures;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
}

std::vector<std::string> g_titles;
std::vector<std::string> g_texts;

void HostWarning(const char* title, const char* text) {
  g_titles.emplace_back(title);
  g_texts.emplace_back(text);
}

std::vector<std::uint8_t> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char cell[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", byte);
    text += cell;
  }
  return text;
}

// The empty recording at tempo 120 (500000 microseconds, 07 A1 20), other
// settings at their load values.
// clang-format off
const std::vector<std::uint8_t> kEmptyAt120 = {
    0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0xC0,  // header
    0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x19,                                      // conductor
    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x59, 0x02, 0x00, 0x00,
    0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00,
    0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x07,  // notes
    0x00, 0xC1, 0x00, 0x00, 0xFF, 0x2F, 0x00,
};
// clang-format on

bool Exists(const char* path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

int Run(const char* libraryPath) {
  void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "FAILED: dlopen %s: %s\n", libraryPath, dlerror());
    return 1;
  }

  // clang-format off
  const char* const names[] = {
      "_Z15StartMidiRecordv", "_Z15RecordMidiEventPKc", "_Z14StopMidiRecordPKc", "_Z9LogToMidiPKc",
      "_Z9GetNumberv", "_Z17SetWarningHandlerPFvPKcS0_E", "m_nTempo", "m_nSignNum", "m_nSignDen",
      "m_nAccidentals", "m_nSharpFlat", "m_nMajorMinor", "m_nInstrument", "m_nPitch", "m_nDeltaCents", "m_ndB",
      "m_chLow",
  };
  // clang-format on
  for (const char* name : names) Check(dlsym(library, name) != nullptr, std::string("dlsym ") + name);
  // No plain, undecorated function names, and none of the library's own.
  for (const char* name : {"StartMidiRecord", "RecordMidiEvent", "StopMidiRecord", "LogToMidi", "GetNumber",
                           "SetWarningHandler", "ReportError", "BeginRecording", "WriteTrackValue", "g_recorder",
                           "_Z11ReportErrori", "_Z22RestoreDefaultSettingsv", "kTrackFileNames", "NoteNames"}) {
    Check(dlsym(library, name) == nullptr, std::string("not exported: ") + name);
  }
  if (g_failures != 0) return 1;

  auto start = reinterpret_cast<StartFunction>(dlsym(library, "_Z15StartMidiRecordv"));
  auto record = reinterpret_cast<RecordFunction>(dlsym(library, "_Z15RecordMidiEventPKc"));
  auto stop = reinterpret_cast<StopFunction>(dlsym(library, "_Z14StopMidiRecordPKc"));
  auto logToMidi = reinterpret_cast<LogFunction>(dlsym(library, "_Z9LogToMidiPKc"));
  auto getNumber = reinterpret_cast<NumberFunction>(dlsym(library, "_Z9GetNumberv"));
  auto setHandler = reinterpret_cast<SetHandlerFunction>(dlsym(library, "_Z17SetWarningHandlerPFvPKcS0_E"));
  auto setting = [&](const char* name) { return static_cast<int*>(dlsym(library, name)); };
  char* low = static_cast<char*>(dlsym(library, "m_chLow"));

  // The load values; m_chLow is the 8-byte array itself, not a pointer to text.
  struct Default {
    const char* name;
    int value;
  };
  for (const Default& entry :
       {Default{"m_nTempo", 100}, Default{"m_nSignNum", 4}, Default{"m_nSignDen", 2}, Default{"m_nAccidentals", 0},
        Default{"m_nSharpFlat", 0}, Default{"m_nMajorMinor", 0}, Default{"m_nInstrument", 0}, Default{"m_nPitch", 1},
        Default{"m_nDeltaCents", 25}, Default{"m_ndB", -40}}) {
    Check(*setting(entry.name) == entry.value, std::string("load value of ") + entry.name);
  }
  const char expectedLow[8] = {'E', '3', 0, 0, 0, 0, 0, 0};
  Check(std::memcmp(low, expectedLow, sizeof expectedLow) == 0, "m_chLow holds \"E3\" in its own 8 bytes");

  Check(getNumber() == 0x5A514D31u, "GetNumber");

  setHandler(HostWarning);
  *setting("m_nTempo") = 120;

  // Without a recording the line and stop calls do nothing.
  Check(record("00:00:00:20 | 440.00 Hz | A4 | 3 | -20") == -1, "RecordMidiEvent without a recording");
  Check(stop("none.mid") == -1, "StopMidiRecord without a recording");
  Check(!Exists("none.mid"), "no file from a stop without a recording");

  // An empty recording at tempo 120.
  Check(start() == 1, "StartMidiRecord");
  Check(Exists("_$out0_.dim") && Exists("_$out1_.dim"), "track files while recording");
  Check(record("00:00:00:20 | 440.00 Hz | A4 | 3 | -20") == 0, "first line only marks the start");
  Check(stop("host.mid") == 0, "StopMidiRecord of an empty recording");
  const std::vector<std::uint8_t> written = ReadBytes("host.mid");
  Check(written == kEmptyAt120, "empty recording at tempo 120: got " + Hex(written));
  Check(!Exists("_$out0_.dim") && !Exists("_$out1_.dim"), "no track files after the recording");
  Check(g_texts.empty(), "no message for a good recording");

  // A failure reaches the host's handler, once, titled "Error".
  std::memcpy(low, "e3", 3);
  Check(start() == 0, "StartMidiRecord with a lower-case cut-off note");
  Check(g_texts.size() == 1 && g_texts[0] == "Error in MIDI setup dialog (invalid cut-off note?)",
        "cut-off message through the host's handler");
  Check(g_titles.size() == 1 && g_titles[0] == "Error", "message title");
  Check(!Exists("_$out0_.dim") && !Exists("_$out1_.dim"), "no track files after the failure");
  std::memcpy(low, "E3", 3);

  // A conversion of a log with no lines behind its start: the empty recording, result 6.
  {
    std::ofstream log("take.log", std::ios::binary);
    log << "h1\nh2\nh3\nh4\nh5\nh6\n00:00:00:00 |  INFO> start of logfile\n";
  }
  Check(logToMidi("take.log") == 6, "LogToMidi of a seven-line log");
  Check(ReadBytes("take.mid") == kEmptyAt120, "LogToMidi output");

  // A host that ends with a recording still open: at unload the track files
  // are closed with their pending bytes written, and stay. Run in a child so
  // that the unload is a real process exit.
  const pid_t child = fork();
  if (child == 0) {
    const int started = start();
    std::exit(started == 1 ? 0 : 3);
  }
  int status = -1;
  Check(child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0,
        "child recording started and exited");
  const std::vector<std::uint8_t> conductorLeft = ReadBytes("_$out0_.dim");
  const std::vector<std::uint8_t> notesLeft = ReadBytes("_$out1_.dim");
  std::vector<std::uint8_t> conductorExpected(kEmptyAt120.begin() + 14, kEmptyAt120.begin() + 43);
  std::memset(conductorExpected.data() + 4, 0, 4);  // the length is written only by the finishing step
  const std::vector<std::uint8_t> notesExpected = {0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 0, 0x00, 0xC1, 0x00};
  Check(conductorLeft == conductorExpected, "conductor track left at exit: got " + Hex(conductorLeft));
  Check(notesLeft == notesExpected, "note track left at exit: got " + Hex(notesLeft));

  // The next recording reuses those files and still writes the right bytes.
  Check(start() == 1, "StartMidiRecord over leftover track files");
  Check(stop("again.mid") == 0, "StopMidiRecord over leftover track files");
  Check(ReadBytes("again.mid") == kEmptyAt120, "recording over leftover track files");
  Check(!Exists("_$out0_.dim") && !Exists("_$out1_.dim"), "leftover track files removed");

  setHandler(nullptr);
  Check(dlclose(library) == 0, "dlclose");
  return g_failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <libzelqmidi.so>\n", argv[0]);
    return 2;
  }
  const std::string libraryPath = std::filesystem::absolute(argv[1]).string();
  char pattern[] = "/tmp/zelqmidi-host-XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) {
    std::perror("temporary directory");
    return 2;
  }
  const int result = Run(libraryPath.c_str());
  if (chdir("/") != 0) std::perror("chdir");
  std::error_code error;
  std::filesystem::remove_all(pattern, error);
  if (result == 0) std::printf("all checks passed\n");
  return result;
}
