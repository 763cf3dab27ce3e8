// A host in the manner of a pitch tracker's front end: it loads zelqmidi at
// run time, binds the type-decorated names, writes the settings its MIDI setup
// dialog would give, installs a warning handler in place of a message box, and
// drives a live recording with the host lines read from a text file.
//
//   zelqmidi_host LINES_FILE OUTPUT.mid [LIBRARY]
//
// LIBRARY defaults to "libzelqmidi.so.1" on Linux, found through the loader's
// search path, and to "zelqmidi.dll" on Windows, found beside the program or
// on PATH. Exit status: 0 when the MIDI file is written, 1 when the library
// reported a failure, 2 when the library cannot be loaded or bound.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using WarningHandler = void (*)(const char* title, const char* text);

constexpr int kLowNoteBytes = 8;  // m_chLow is an array of 8 characters

// The system's loader: the only part of a host that differs between systems.
#if defined(_WIN32)
constexpr const char* kDefaultLibrary = "zelqmidi.dll";
void* OpenLibrary(const char* name) { return reinterpret_cast<void*>(LoadLibraryA(name)); }
void* LookUp(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
std::string LoadError() { return "LoadLibraryA fails with error " + std::to_string(GetLastError()); }
#else
constexpr const char* kDefaultLibrary = "libzelqmidi.so.1";
void* OpenLibrary(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
void* LookUp(void* library, const char* name) { return dlsym(library, name); }
void CloseLibrary(void* library) { dlclose(library); }
std::string LoadError() { return dlerror(); }
#endif

// The entry points and settings of the library, bound by their exported names.
struct Zelqmidi {
  int (*StartMidiRecord)() = nullptr;
  int (*RecordMidiEvent)(const char* line) = nullptr;
  int (*StopMidiRecord)(const char* midiFileName) = nullptr;
  unsigned int (*GetNumber)() = nullptr;
  void (*SetWarningHandler)(WarningHandler handler) = nullptr;

  int* m_nTempo = nullptr;
  int* m_nSignNum = nullptr;
  int* m_nSignDen = nullptr;
  int* m_nAccidentals = nullptr;
  int* m_nSharpFlat = nullptr;
  int* m_nMajorMinor = nullptr;
  int* m_nInstrument = nullptr;
  int* m_nPitch = nullptr;
  int* m_nDeltaCents = nullptr;
  int* m_ndB = nullptr;
  char* m_chLow = nullptr;  // the 8-byte array itself, not a pointer to text
};

void* FindSymbol(void* library, const char* name) {
  void* symbol = LookUp(library, name);
  if (symbol == nullptr) std::fprintf(stderr, "zelqmidi_host: the library lacks %s\n", name);
  return symbol;
}

template <typename Function>
bool BindFunction(void* library, const char* name, Function& function) {
  void* symbol = FindSymbol(library, name);
  function = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

template <typename Variable>
bool BindVariable(void* library, const char* name, Variable*& variable) {
  variable = static_cast<Variable*>(FindSymbol(library, name));
  return variable != nullptr;
}

// Functions carry their argument types in their exported names (the library
// is C++); the settings are variables and keep their plain names.
bool BindAll(void* library, Zelqmidi& z) {
  bool bound = true;
  bound &= BindFunction(library, "_Z15StartMidiRecordv", z.StartMidiRecord);
  bound &= BindFunction(library, "_Z15RecordMidiEventPKc", z.RecordMidiEvent);
  bound &= BindFunction(library, "_Z14StopMidiRecordPKc", z.StopMidiRecord);
  bound &= BindFunction(library, "_Z9GetNumberv", z.GetNumber);
  bound &= BindFunction(library, "_Z17SetWarningHandlerPFvPKcS0_E", z.SetWarningHandler);
  bound &= BindVariable(library, "m_nTempo", z.m_nTempo);
  bound &= BindVariable(library, "m_nSignNum", z.m_nSignNum);
  bound &= BindVariable(library, "m_nSignDen", z.m_nSignDen);
  bound &= BindVariable(library, "m_nAccidentals", z.m_nAccidentals);
  bound &= BindVariable(library, "m_nSharpFlat", z.m_nSharpFlat);
  bound &= BindVariable(library, "m_nMajorMinor", z.m_nMajorMinor);
  bound &= BindVariable(library, "m_nInstrument", z.m_nInstrument);
  bound &= BindVariable(library, "m_nPitch", z.m_nPitch);
  bound &= BindVariable(library, "m_nDeltaCents", z.m_nDeltaCents);
  bound &= BindVariable(library, "m_ndB", z.m_ndB);
  bound &= BindVariable(library, "m_chLow", z.m_chLow);
  return bound;
}

// What the host's MIDI setup dialog would hand over. The settings that are
// read at the start must be written before StartMidiRecord.
void WriteSettings(const Zelqmidi& z) {
  *z.m_nTempo = 120;                                    // quarter notes per minute: a grid of 48 ticks
  *z.m_nSignNum = 3;                                    // 3/4 time
  *z.m_nSignDen = 2;                                    // denominator as a power of two: 2 is a quarter
  *z.m_nAccidentals = 1;                                // one sharp and major: G major
  *z.m_nSharpFlat = 0;                                  // sharps
  *z.m_nMajorMinor = 0;                                 // major
  *z.m_nInstrument = 73;                                // General MIDI program 73: flute
  *z.m_nPitch = 0;                                      // 0 turns pitch bends on: each note keeps its cents
  *z.m_nDeltaCents = 25;                                // a pitch change of 25 cents or more starts a new note
  *z.m_ndB = -40;                                       // quieter lines count as silence
  std::snprintf(z.m_chLow, kLowNoteBytes, "%s", "C3");  // lowest note accepted
}

// A GUI host shows a modal message box here and returns once it is dismissed.
void ShowWarning(const char* title, const char* text) { std::fprintf(stderr, "zelqmidi_host: [%s] %s\n", title, text); }

int Record(const Zelqmidi& z, std::ifstream& lines, const char* outputName) {
  if (z.StartMidiRecord() != 1) return 1;  // the warning handler has said why

  int handedIn = 0;
  int eventsWritten = 0;
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++handedIn;
    const int result = z.RecordMidiEvent(line.c_str());
    if (result < 0) return 1;  // the failure has ended the recording
    eventsWritten += result;
  }

  const int noteChanges = z.StopMidiRecord(outputName);
  if (noteChanges < 0) return 1;
  std::printf("%s: %d lines handed in, %d events written, %d note changes\n", outputName, handedIn, eventsWritten,
              noteChanges);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s LINES_FILE OUTPUT.mid [LIBRARY]\n", argv[0]);
    return 2;
  }
  const char* libraryName = argc == 4 ? argv[3] : kDefaultLibrary;

  std::ifstream lines(argv[1]);
  if (!lines) {
    std::fprintf(stderr, "zelqmidi_host: cannot read %s\n", argv[1]);
    return 2;
  }

  void* library = OpenLibrary(libraryName);
  if (library == nullptr) {
    std::fprintf(stderr, "zelqmidi_host: %s: %s\n", libraryName, LoadError().c_str());
    return 2;
  }
  Zelqmidi z;
  if (!BindAll(library, z)) {
    CloseLibrary(library);
    return 2;
  }
  std::printf("zelqmidi library number 0x%08X\n", z.GetNumber());

  z.SetWarningHandler(ShowWarning);
  WriteSettings(z);
  const int status = Record(z, lines, argv[2]);
  CloseLibrary(library);
  return status;
}
