// A live recording driven by the input: its first bytes choose the settings
// (always within the ranges the library accepts), the rest is split at line
// feeds into the lines handed to RecordMidiEvent (a few of them change the
// per-line settings instead), and StopMidiRecord ends it.
// Whatever the lines hold, the recording either fails once, visibly and
// without leaving files, or writes a MIDI file that a strict reader accepts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_harness.h"
#include "midi/note_names.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr const char* kMidiFileName = "fuzz.mid";
// A line of four bytes that begins with this byte sets m_nPitch, m_nDeltaCents
// and m_ndB from its other three instead of being handed in.
constexpr char kSettingsLineMark = '\x01';

// Byte layout of the settings prefix; missing bytes read as 0.
enum SettingsByte : std::size_t {
  kTempoHigh,
  kTempoLow,
  kSignNum,
  kSignDen,
  kKeyAndFlags,  // bits 0-2 accidentals, 3 flats, 4 minor, 5 no pitch bends
  kInstrument,
  kTolerance,
  kThreshold,
  kLowestNote,
  kSettingsBytes
};

int ApplySettings(const std::uint8_t* data, std::size_t size) {
  std::uint8_t prefix[kSettingsBytes] = {};
  std::memcpy(prefix, data, size < kSettingsBytes ? size : kSettingsBytes);
  m_nTempo = 4 + ((prefix[kTempoHigh] << 8) | prefix[kTempoLow]) % 957;  // 4 to 960
  m_nSignNum = prefix[kSignNum];
  m_nSignDen = prefix[kSignDen];
  m_nAccidentals = prefix[kKeyAndFlags] & 7;
  m_nSharpFlat = (prefix[kKeyAndFlags] >> 3) & 1;
  m_nMajorMinor = (prefix[kKeyAndFlags] >> 4) & 1;
  m_nPitch = (prefix[kKeyAndFlags] >> 5) & 1;
  m_nInstrument = prefix[kInstrument] & 127;
  m_nDeltaCents = prefix[kTolerance] % 201;  // 0 to 200 cents
  m_ndB = -(prefix[kThreshold] % 101);       // -100 to 0 dB
  std::memset(m_chLow, 0, sizeof m_chLow);
  std::strncpy(m_chLow, NoteNames[prefix[kLowestNote] & 127], sizeof m_chLow - 1);
  return m_nTempo;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  EnterPrivateWorkingDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InstallCountingHandler();
  const int tempo = ApplySettings(data, size);

  if (StartMidiRecord() != 1) FailRun("StartMidiRecord refused settings within their ranges");
  if (!TakeMessages().empty()) FailRun("StartMidiRecord succeeded with a message");

  const char* next = reinterpret_cast<const char*>(data) + (size < kSettingsBytes ? size : kSettingsBytes);
  const char* const end = reinterpret_cast<const char*>(data) + size;
  int eventsWritten = 0;
  bool failed = false;
  while (next < end && !failed) {
    const char* lineEnd = static_cast<const char*>(std::memchr(next, '\n', static_cast<std::size_t>(end - next)));
    if (lineEnd == nullptr) lineEnd = end;
    const std::string line(next, lineEnd);  // may hold NUL bytes: the library sees up to the first
    next = lineEnd + 1;
    if (line.size() == 4 && line[0] == kSettingsLineMark) {
      // The settings read at every line may change between two lines.
      m_nPitch = line[1] & 1;
      m_nDeltaCents = static_cast<std::uint8_t>(line[2]) % 201;
      m_ndB = -(static_cast<std::uint8_t>(line[3]) % 101);
      continue;
    }
    const int result = RecordMidiEvent(line.c_str());
    if (result == -1) {
      failed = true;
    } else if (result == 1) {
      ++eventsWritten;
    } else if (result != 0) {
      FailRun("RecordMidiEvent returned " + std::to_string(result));
    }
    if (!failed && !TakeMessages().empty()) FailRun("RecordMidiEvent showed a message but went on");
  }

  if (failed) {
    // The failure ended the recording; a stop now has nothing to finish.
    CheckRunOutcome(false, kMidiFileName, QuantumForTempo(tempo));
    if (StopMidiRecord(kMidiFileName) != -1) FailRun("StopMidiRecord after a failure did not return -1");
    if (!TakeMessages().empty() || PathExists(kMidiFileName)) {
      FailRun("StopMidiRecord after a failure showed a message or wrote a file");
    }
    return 0;
  }

  const int noteChanges = StopMidiRecord(kMidiFileName);
  if (noteChanges < 0) {
    const std::vector<std::string> messages = TakeMessages();
    FailRun("StopMidiRecord failed: " + (messages.empty() ? std::string("no message") : messages.front()));
  }
  // Every counted note change was an event written by some line; only the
  // end-of-log note-off is written without being counted.
  if (noteChanges > eventsWritten) {
    FailRun("StopMidiRecord counted " + std::to_string(noteChanges) + " note changes, but only " +
            std::to_string(eventsWritten) + " events were written");
  }
  CheckRunOutcome(true, kMidiFileName, QuantumForTempo(tempo));
  return 0;
}
