// A live recording driven by the input: its first bytes choose the settings
// (always within the ranges the library accepts), the rest is split at line
// feeds into the lines handed to RecordMidiEvent (a few of them change the
// per-line settings instead), and StopMidiRecord ends it.
// Whatever the lines hold, the recording either fails once, visibly and
// without leaving files, or writes a MIDI file that a strict reader accepts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_harness.h"
#include "log/note_names.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr const char* kMidiFileName = "fuzz.mid";
constexpr const char* kLogFileName = "fuzz.log";
constexpr std::size_t kLineChars = 127;  // longest line the library reads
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

// The conductor track and the program change say what the settings said:
// a file of the empty-recording layout up to the note track's first event.
void CheckSettingsInFile(const std::vector<std::uint8_t>& midi, const std::uint8_t* data, std::size_t size) {
  std::uint8_t prefix[kSettingsBytes] = {};
  std::memcpy(prefix, data, size < kSettingsBytes ? size : kSettingsBytes);
  const int tempo = 4 + ((prefix[kTempoHigh] << 8) | prefix[kTempoLow]) % 957;
  const std::uint32_t usPerQuarter = 60000000u / static_cast<std::uint32_t>(tempo);
  const int accidentals = prefix[kKeyAndFlags] & 7;
  const bool flats = ((prefix[kKeyAndFlags] >> 3) & 1) != 0;
  // clang-format off
  const std::vector<std::uint8_t> expected = {
      'M', 'T', 'r', 'k', 0, 0, 0, 25,
      0, 0xFF, 0x51, 3, static_cast<std::uint8_t>(usPerQuarter >> 16), static_cast<std::uint8_t>(usPerQuarter >> 8),
      static_cast<std::uint8_t>(usPerQuarter),
      0, 0xFF, 0x59, 2, static_cast<std::uint8_t>(flats ? -accidentals : accidentals),
      static_cast<std::uint8_t>((prefix[kKeyAndFlags] >> 4) & 1),
      0, 0xFF, 0x58, 4, prefix[kSignNum], prefix[kSignDen], 24, 8,
      0, 0xFF, 0x2F, 0,
      'M', 'T', 'r', 'k'};
  // clang-format on
  constexpr std::size_t kConductorChunk = 14;
  if (midi.size() < kConductorChunk + expected.size() + 7 ||
      !std::equal(expected.begin(), expected.end(), midi.begin() + kConductorChunk)) {
    FailRun("the conductor track does not carry the settings");
  }
  const std::size_t programChange = kConductorChunk + expected.size() + 4;
  if (midi[programChange] != 0 || midi[programChange + 1] != 0xC1 ||
      midi[programChange + 2] != (prefix[kInstrument] & 127)) {
    FailRun("the note track does not begin with the program change of the instrument");
  }
}

// The message without its line number: live line numbers go on from the
// last recording, a conversion counts the lines of its file.
std::string WithoutDigits(const std::string& message) {
  std::string text;
  for (char c : message) {
    if (c < '0' || c > '9') text += c;
  }
  return text;
}

// What a conversion treats as the end of the log: reading stops behind it,
// where a live recording goes on.
bool IsEndOfLogLine(const char* line) {
  static constexpr char kEndOfLog[] = "INFO> end of logfile";
  return std::strlen(line) >= 15 + sizeof kEndOfLog - 1 && std::memcmp(line + 15, kEndOfLog, sizeof kEndOfLog - 1) == 0;
}

struct LiveOutcome {
  bool m_bSucceeded = false;
  std::vector<std::uint8_t> m_midi;
  std::string m_message;
};

// The same lines as a log file must convert into the same MIDI file, or fail
// on the same line with the same kind of message.
void CompareWithConversion(const std::uint8_t* data, std::size_t size, const std::vector<std::string>& lines,
                           const LiveOutcome& live) {
  std::string log = "header 1\nheader 2\nheader 3\nheader 4\nheader 5\nheader 6\n";
  log += "00:00:00:00 |  INFO> start of logfile>\n";  // the start line a live recording holds
  for (const std::string& line : lines) log += line + "\n";
  {
    std::ofstream out(kLogFileName, std::ios::binary | std::ios::trunc);
    out.write(log.data(), static_cast<std::streamsize>(log.size()));
    if (!out) FailRun("cannot write the log file");
  }
  const int tempo = ApplySettings(data, size);  // the flats rule rewrote m_nAccidentals
  const int result = LogToMidi(kLogFileName);
  const std::vector<std::string> messages = PeekMessages();  // CheckRunOutcome counts them below
  if (live.m_bSucceeded) {
    if (result != 6 + static_cast<int>(lines.size())) {
      FailRun("the conversion of the same lines returned " + std::to_string(result) +
              (messages.empty() ? std::string() : ": " + messages.front()));
    }
    if (ReadWholeFile(kMidiFileName) != live.m_midi) FailRun("the conversion of the same lines wrote another file");
  } else {
    if (result != -1) FailRun("the conversion of the same lines succeeded where the recording failed");
    if (messages.size() != 1 || WithoutDigits(messages.front()) != WithoutDigits(live.m_message)) {
      FailRun("the conversion of the same lines failed otherwise: \"" +
              (messages.empty() ? std::string() : messages.front()) + "\" against \"" + live.m_message + "\"");
    }
  }
  CheckRunOutcome(result != -1, kMidiFileName, QuantumForTempo(tempo));
  RemovePath(kLogFileName);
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
  std::vector<std::string> handed;
  // Whether a log of the same lines reads them exactly as they were handed:
  // no settings changed between lines, no line the reader would split, cut
  // at a carriage return or take as the end of the log.
  bool comparable = true;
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
      comparable = false;
      continue;
    }
    handed.push_back(line);
    if (line.size() >= kLineChars || line.find('\r') != std::string::npos || IsEndOfLogLine(line.c_str())) {
      comparable = false;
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

  LiveOutcome live;
  if (failed) {
    if (!PeekMessages().empty()) live.m_message = PeekMessages().front();
    CheckRunOutcome(false, kMidiFileName, QuantumForTempo(tempo));
    // The failure ended the recording; a stop now has nothing to finish.
    if (StopMidiRecord(kMidiFileName) != -1) FailRun("StopMidiRecord after a failure did not return -1");
    if (!TakeMessages().empty() || PathExists(kMidiFileName)) {
      FailRun("StopMidiRecord after a failure showed a message or wrote a file");
    }
  } else {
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
    live.m_bSucceeded = true;
    live.m_midi = ReadWholeFile(kMidiFileName);
    CheckSettingsInFile(live.m_midi, data, size);
    CheckRunOutcome(true, kMidiFileName, QuantumForTempo(tempo));
  }
  if (comparable) CompareWithConversion(data, size, handed, live);
  return 0;
}
