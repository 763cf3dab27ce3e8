// LogToMidi on a log file made of the input: arbitrary bytes (NUL bytes,
// carriage returns without line feeds, huge lines, binary garbage). The
// first byte chooses whether a valid header and start-of-log line come first,
// so that half the inputs reach the line parser, and a few settings. The
// conversion either fails once, visibly and without leaving files, or writes
// a MIDI file that a strict reader accepts; the log itself is never touched.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "fuzz_harness.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr const char* kLogFileName = "fuzz.log";
constexpr const char* kMidiFileName = "fuzz.mid";

constexpr char kLogPrefix[] =
    "header 1\nheader 2\nheader 3\nheader 4\nheader 5\nheader 6\n"
    "00:00:00:00 |  INFO> start of logfile\n";

// Bits of the first byte.
constexpr std::uint8_t kWithPrefix = 0x01;
constexpr std::uint8_t kTempoChoice = 0x06;  // two bits: one tempo per grid step, and the fastest
constexpr std::uint8_t kPitchBends = 0x08;
constexpr std::uint8_t kZeroTolerance = 0x10;

constexpr int kTempos[] = {100, 60, 200, 960};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  EnterPrivateWorkingDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  std::string log;
  if ((choice & kWithPrefix) != 0) log = kLogPrefix;
  log.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  {
    std::ofstream out(kLogFileName, std::ios::binary | std::ios::trunc);
    out.write(log.data(), static_cast<std::streamsize>(log.size()));
    if (!out) FailRun("cannot write the log file");
  }

  RestoreDefaultSettings();
  m_nTempo = kTempos[(choice & kTempoChoice) >> 1];
  if ((choice & kPitchBends) != 0) m_nPitch = 0;
  if ((choice & kZeroTolerance) != 0) m_nDeltaCents = 0;

  InstallCountingHandler();
  const int result = LogToMidi(kLogFileName);
  if (result != -1 && result < 6) FailRun("LogToMidi returned " + std::to_string(result));
  CheckRunOutcome(result != -1, kMidiFileName, QuantumForTempo(m_nTempo));

  const std::vector<std::uint8_t> after = ReadWholeFile(kLogFileName);
  if (after != std::vector<std::uint8_t>(log.begin(), log.end())) {
    FailRun("the conversion changed its log file");
  }
  return 0;
}
