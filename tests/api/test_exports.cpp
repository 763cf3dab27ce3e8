/*
 * Exercises the library from a host's side, through its exported functions and settings, and
 * checks both the symbol table and the behaviour. A live recording runs from StartMidiRecord
 * through RecordMidiEvent, one call per log line, to StopMidiRecord, which turns the two track
 * files into the named MIDI file. The recorder holds each accepted line back and judges it when
 * the next one arrives, so return values and track bytes lag one line behind the input. The tests
 * look at the shared g_recorder, the captured messages, the files in the working directory and
 * golden files to see what each call changed.
 */
#include "zelqmidi/zelqmidi.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/library_state.h"
#if !defined(_WIN32)
#include "midi/file_size_limit.h"
#include "midi/full_device.h"
#endif
#include "midi/track_writer.h"
#include "support/byte_diff.h"
#include "support/recorder_test.h"

namespace {

class ExportsTest : public RecorderTest {
 protected:
  // The conductor chunk of a written MIDI file (offset 14, 33 bytes when it
  // holds just the three meta events and the end of track).
  static std::vector<std::uint8_t> ConductorChunk(const std::string& path) {
    // A file shorter than 14 + 33 = 47 bytes comes back whole, so no iterator runs past its end
    // and a comparison with a real chunk fails with the bytes at hand.
    std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() < 47) return bytes;
    return {bytes.begin() + 14, bytes.begin() + 47};
  }

  // Also the expected result after a single note line: that line is still held back at the stop,
  // so it leaves no event in the file.
  static void ExpectEmptyRecordingIn(const std::string& path) {
    EXPECT_TRUE(MidiBytesEqual(ReadGolden("empty_recording.mid"), ReadFileBytes(path))) << path;
  }

  // Six header lines come before the start mark, then two note lines and the end mark. The caller
  // only needs a log that could be converted, to show that a refusal leaves it alone.
  static void WriteSmallLog(const std::string& path) {
    WriteFileBytes(path,
                   "header 1\nheader 2\nheader 3\nheader 4\nheader 5\nheader 6\n"
                   "00:00:00:00 |  INFO> start of logfile\n"
                   "00:00:00:20 | 440.00 Hz | A4 | 3 | -20\n"
                   "00:00:00:40 | 440.00 Hz | A4 | 4 | -20\n"
                   "00:00:00:60 |  INFO> end of logfile\n");
  }
};

#if !defined(_WIN32)  // nm reads ELF tables; the DLL's tables are read in tests/windows
// ---------------------------------------------------------------------------
// The dynamic symbol table of the shared library holds exactly the interface:
// the six functions under their decorated names and the eleven settings.
struct ExportedSymbol {
  // The letter nm prints: T for code, D for initialised data, B for zero-initialised data.
  char type;
  // Size in bytes, 0 when nm prints none; in the "<nm failed>" entry it carries the exit status
  // instead.
  std::uint64_t size;
};

// Runs nm and maps each symbol name to its type and size, while listing collects the raw output
// for the failure message. Errors are not returned separately: they become entries whose names no
// real symbol has, or an empty map if the pipe cannot be opened, and either makes the caller's
// comparison of names fail.
std::map<std::string, ExportedSymbol> ReadDynamicSymbols(const std::string& library, std::string& listing) {
  std::map<std::string, ExportedSymbol> symbols;
  // With 2>&1 the complaints of nm arrive in the same pipe, so they end up in the listing instead
  // of getting lost.
  const std::string command = "nm -D --defined-only -S '" + library + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    listing += line;
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // "address size type name", or "address type name" for a symbol without a size.
    if (words.size() == 4 && words[2].size() == 1) {
      // Sizes are printed in hexadecimal, hence base 16: the words "address 0000000000000008 D
      // m_chLow" give type D and size 8.
      symbols[words[3]] = {words[2][0], std::stoull(words[1], nullptr, 16)};
    } else if (words.size() == 3 && words[1].size() == 1) {
      symbols[words[2]] = {words[1][0], 0};
    } else {
      symbols["<unparsed> " + std::string(line)] = {'?', 0};
    }
  }
  const int status = ::pclose(pipe);
  // Recorded even when the output parsed well, so a listing from a failed run cannot pass as
  // complete.
  if (status != 0) symbols["<nm failed>"] = {'?', static_cast<std::uint64_t>(status)};
  return symbols;
}

// Checks types and sizes name by name first, then compares the complete list of names, so an extra
// export fails just as a missing one does. It needs no recorder, hence plain TEST without the
// fixture.
TEST(ExportedSymbolsTest, DynamicSymbolTableIsExactlyTheInterface) {
  ASSERT_TRUE(FileExists(ZELQMIDI_SHARED_LIBRARY)) << ZELQMIDI_SHARED_LIBRARY;
  std::string listing;
  const std::map<std::string, ExportedSymbol> symbols = ReadDynamicSymbols(ZELQMIDI_SHARED_LIBRARY, listing);

  // The decorated names encode the parameter types: in _Z15RecordMidiEventPKc, 15 is the length of
  // the name and PKc stands for const char*. Changing a parameter therefore changes the symbol and
  // breaks hosts already linked against it.
  const char* const functions[] = {
      "_Z15StartMidiRecordv", "_Z15RecordMidiEventPKc", "_Z14StopMidiRecordPKc",
      "_Z9LogToMidiPKc",      "_Z9GetNumberv",          "_Z17SetWarningHandlerPFvPKcS0_E",
  };
  const char* const intSettings[] = {
      "m_nTempo",      "m_nSignNum",    "m_nSignDen", "m_nAccidentals", "m_nSharpFlat",
      "m_nMajorMinor", "m_nInstrument", "m_nPitch",   "m_nDeltaCents",  "m_ndB",
  };

  std::vector<std::string> expected;
  for (const char* name : functions) {
    expected.emplace_back(name);
    const auto found = symbols.find(name);
    // A missing name is skipped here and in the next loop because the comparison at the end
    // reports it, together with the listing.
    if (found == symbols.end()) continue;
    EXPECT_EQ(found->second.type, 'T') << name;
  }
  for (const char* name : intSettings) {
    expected.emplace_back(name);
    const auto found = symbols.find(name);
    if (found == symbols.end()) continue;
    // Both letters mean writable data; which one appears depends on whether the initial value is
    // zero. A read-only setting would show another letter and fail.
    EXPECT_TRUE(found->second.type == 'D' || found->second.type == 'B') << name << " type " << found->second.type;
    EXPECT_EQ(found->second.size, 4u) << name;
  }
  expected.emplace_back("m_chLow");
  const auto low = symbols.find("m_chLow");
  if (low != symbols.end()) {
    EXPECT_EQ(low->second.type, 'D');
    EXPECT_EQ(low->second.size, 8u) << "m_chLow is the 8-byte array itself";
  }

  std::vector<std::string> got;
  got.reserve(symbols.size());
  for (const auto& [name, symbol] : symbols) got.push_back(name);
  // The map already yields its names in ascending order, so only the expected list needs sorting
  // before the two can be compared.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected) << "nm listing:\n" << listing;
}
#endif

// ---------------------------------------------------------------------------
// Live recording through the exported functions.

TEST_F(ExportsTest, EmptyRecordingWritesTheSixtyTwoByteFile) {
  // The 62 bytes are a 14-byte header, the 33-byte conductor chunk and a 15-byte note track: 8
  // bytes of chunk header, 3 for the program change and 4 for the end of track. The stop returns 0
  // here because no note event was written; failure would be -1.
  EXPECT_EQ(StartMidiRecord(), 1);
  EXPECT_TRUE(FileExists(kTrackFileNames[0]));
  EXPECT_TRUE(FileExists(kTrackFileNames[1]));
  EXPECT_EQ(StopMidiRecord("empty.mid"), 0);
  ExpectEmptyRecordingIn("empty.mid");
  EXPECT_TRUE(NoTrackFilesLeft());
  EXPECT_FALSE(IsRecordingOpen(g_recorder));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ExportsTest, StartPutsTheSyntheticStartLineInTheHeldLine) {
  std::strcpy(g_recorder.m_chPrevLine, "something older");
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_STREQ(g_recorder.m_chPrevLine, "00:00:00:00 |  INFO> start of logfile>");
  EXPECT_EQ(g_recorder.m_nLine, 0);
}

TEST_F(ExportsTest, GetNumberIsFixedAndDisturbsNothing) {
  EXPECT_EQ(GetNumber(), 0x5A514D31u);
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(GetNumber(), 0x5A514D31u);
  // Returns 0 because the call judges the synthetic start line; the A4 line itself is only stored.
  EXPECT_EQ(RecordMidiEvent("00:00:00:20 | 440.00 Hz | A4 | 3 | -20"), 0);
  EXPECT_EQ(GetNumber(), 0x5A514D31u);
  EXPECT_EQ(g_recorder.m_nLine, 1);
  EXPECT_TRUE(IsRecordingOpen(g_recorder));
  EXPECT_EQ(StopMidiRecord("out.mid"), 0);
  ExpectEmptyRecordingIn("out.mid");
  EXPECT_EQ(GetNumber(), 0x5A514D31u);
  EXPECT_TRUE(Messages().empty());
}

// A null line is the empty line: no time stamp.
TEST_F(ExportsTest, NullLineFailsLikeAnEmptyLine) {
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(RecordMidiEvent(nullptr), -1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Error in log file at line 1 (invalid time?)");
  EXPECT_FALSE(IsRecordingOpen(g_recorder));
  EXPECT_TRUE(NoTrackFilesLeft());
}

TEST_F(ExportsTest, FirstLineWithoutTimeStampFailsAtLineOne) {
  ASSERT_EQ(StartMidiRecord(), 1);
  // The new line's time stamp is checked on arrival, so the error shows in this same call and not
  // one line later.
  EXPECT_EQ(RecordMidiEvent("A4 | 3 | -20"), -1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Error in log file at line 1 (invalid time?)");
  EXPECT_FALSE(IsRecordingOpen(g_recorder));
  EXPECT_TRUE(NoTrackFilesLeft());
}

// Calls outside the calling order: without an open recording the line and
// stop calls do nothing at all.
TEST_F(ExportsTest, CallsWithoutAnOpenRecordingDoNothing) {
  // A value other than 0 makes both a stray count and a stray reset visible.
  g_recorder.m_nLine = 5;
  EXPECT_EQ(RecordMidiEvent("00:00:00:20 | 440.00 Hz | A4 | 3 | -20"), -1);
  EXPECT_EQ(RecordMidiEvent(nullptr), -1);
  EXPECT_EQ(StopMidiRecord("out.mid"), -1);
  EXPECT_EQ(StopMidiRecord(nullptr), -1);
  EXPECT_EQ(g_recorder.m_nLine, 5);
  EXPECT_FALSE(FileExists("out.mid"));
  EXPECT_TRUE(NoTrackFilesLeft());
  EXPECT_TRUE(Messages().empty());
}

// A failed line closes the recording, and from then on the calls return -1 without a second
// message, file or line count. A host that ignores the first -1 and keeps sending lines gets one
// message only.
TEST_F(ExportsTest, CallsAfterAFailureEndedTheRecordingDoNothing) {
  ASSERT_EQ(StartMidiRecord(), 1);
  ASSERT_EQ(RecordMidiEvent("garbage"), -1);
  ASSERT_EQ(Messages().size(), 1u);
  const int line = g_recorder.m_nLine;
  EXPECT_EQ(RecordMidiEvent("00:00:00:20 | 440.00 Hz | A4 | 3 | -20"), -1);
  EXPECT_EQ(StopMidiRecord("out.mid"), -1);
  EXPECT_EQ(g_recorder.m_nLine, line);
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_FALSE(FileExists("out.mid"));
  EXPECT_TRUE(NoTrackFilesLeft());
}

TEST_F(ExportsTest, SecondStartIsRefusedAndTheOpenRecordingGoesOn) {
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(RecordMidiEvent("00:00:00:20 | 440.00 Hz | A4 | 3 | -20"), 0);
  // The counter and the held line are compared again after the refusal, since a start that went
  // through would have reset them to 0 and to the synthetic line.
  const int line = g_recorder.m_nLine;
  EXPECT_EQ(StartMidiRecord(), 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "A MIDI recording is already open");
  EXPECT_TRUE(IsRecordingOpen(g_recorder));
  EXPECT_EQ(g_recorder.m_nLine, line);
  EXPECT_STREQ(g_recorder.m_chPrevLine, "00:00:00:20 | 440.00 Hz | A4 | 3 | -20");
  EXPECT_EQ(StopMidiRecord("out.mid"), 0);
  ExpectEmptyRecordingIn("out.mid");
  EXPECT_TRUE(NoTrackFilesLeft());
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(ExportsTest, LogConversionDuringARecordingIsRefused) {
  WriteSmallLog("take.log");
  const std::vector<std::uint8_t> log = ReadFileBytes("take.log");
  ASSERT_EQ(StartMidiRecord(), 1);
  // The refusal must come before any state is touched, because the conversion and the live
  // recording share g_recorder. The checks below cover the log, the output name, the held line and
  // the counter.
  EXPECT_EQ(LogToMidi("take.log"), -1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "A MIDI recording is already open");
  EXPECT_FALSE(FileExists("take.mid"));
  EXPECT_EQ(ReadFileBytes("take.log"), log);
  EXPECT_TRUE(IsRecordingOpen(g_recorder));
  EXPECT_EQ(g_recorder.m_nLine, 0);
  EXPECT_STREQ(g_recorder.m_chPrevLine, "00:00:00:00 |  INFO> start of logfile>");
  EXPECT_EQ(StopMidiRecord("out.mid"), 0);
  ExpectEmptyRecordingIn("out.mid");
  EXPECT_TRUE(NoTrackFilesLeft());
}

TEST_F(ExportsTest, StopWithoutANameDiscardsTheRecording) {
  ASSERT_EQ(StartMidiRecord(), 1);
  // The recording is open here, so a null name counts as an output that cannot be opened: it is
  // reported, and the recorded data is discarded with the track files.
  EXPECT_EQ(StopMidiRecord(nullptr), -1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Cannot create or open midi file");
  EXPECT_FALSE(IsRecordingOpen(g_recorder));
  EXPECT_TRUE(NoTrackFilesLeft());
}

TEST_F(ExportsTest, StopIntoAMissingFolderWritesNothing) {
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(StopMidiRecord("no/such/folder/out.mid"), -1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Cannot create or open midi file");
  // Looks for the first part of the path, to show that no folders are created on the way to the
  // file.
  EXPECT_FALSE(FileExists("no"));
  EXPECT_FALSE(IsRecordingOpen(g_recorder));
  EXPECT_TRUE(NoTrackFilesLeft());
}

#if !defined(_WIN32)  // a device node of its own (mknod) exists only on POSIX
// Opening the device works and writing to it fails, which separates "Cannot write midi file" from
// "Cannot create or open midi file". The clean-up after a failed write must not delete the output
// when it is a device node.
TEST_F(ExportsTest, StopIntoAFullDeviceReportsCannotWrite) {
  const FullDevice device(m_directory);
  ASSERT_TRUE(IsCharacterDevice(device.Path())) << device.Path();
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(StopMidiRecord(device.Path()), -1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Cannot write midi file");
  EXPECT_TRUE(IsCharacterDevice(device.Path())) << device.Path() << " must never be removed";
  EXPECT_TRUE(FullDevice::RestoreSystemDevice()) << "/dev/full was removed";
  EXPECT_FALSE(IsRecordingOpen(g_recorder));
  EXPECT_TRUE(NoTrackFilesLeft());
}
#endif

#if !defined(_WIN32)  // Windows cannot remove a process's working directory
// A disk that fills up while the finished file is written: both ways in
// report "Cannot write midi file", and the older file of that name stays
// byte for byte, with nothing left beside it.
TEST_F(ExportsTest, FullDiskKeepsTheOlderFileOfBothWaysIn) {
  const std::vector<std::uint8_t> older = ReadGolden("small_log.mid");
  const std::vector<std::uint8_t> log = ReadGolden("small_log.log");
  // One row per way of producing a file. The lambdas capture nothing, so they convert to plain
  // function pointers; they return 0 when their own preparation fails, which the check for -1 then
  // catches.
  struct Way {
    const char* name;
    int (*finish)();  // -1 expected
  };
  const Way ways[] = {
      {"StopMidiRecord",
       [] {
         if (StartMidiRecord() != 1) return 0;
         RecordMidiEvent("00:00:00:20 | 440.00 Hz | A4 | 3 | -20");
         RecordMidiEvent("00:00:00:40 | 440.00 Hz | A4 | 3 | -20");
         // Set only after the lines are recorded, and lifted when the lambda returns, so the next
         // round can write its files again. The 33-byte conductor chunk fits within 40 bytes,
         // while the output needs more than 14 + 33 = 47.
         FileSizeLimit limit(40);  // the track files stay below 40 bytes, the output does not
         return limit.IsActive() ? StopMidiRecord("take.mid") : 0;
       }},
      {"LogToMidi",
       [] {
         FileSizeLimit limit(40);
         return limit.IsActive() ? LogToMidi("take.log") : 0;
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Messages and both files are reset in each round, so the second way is not judged by what the
    // first left behind.
    Messages().clear();
    WriteFileBytes("take.mid", std::string(older.begin(), older.end()));
    WriteFileBytes("take.log", std::string(log.begin(), log.end()));
    EXPECT_EQ(way.finish(), -1);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot write midi file"});
    EXPECT_TRUE(MidiBytesEqual(older, ReadFileBytes("take.mid")));
    // The exact directory listing also rules out a temporary file or a track file left next to the
    // two known ones.
    EXPECT_EQ(WorkingDirectoryEntries(), (std::vector<std::string>{"take.log", "take.mid"}));
  }
}

// A working directory that cannot take new files: here one removed while
// it is still the working directory (permissions do not stop root).
TEST_F(ExportsTest, StartInADirectoryThatTakesNoFiles) {
  const std::string gone = m_directory + "/gone";
  ASSERT_TRUE(std::filesystem::create_directory(gone));
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  EXPECT_EQ(StartMidiRecord(), 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Cannot open track file");
  EXPECT_FALSE(IsRecordingOpen(g_recorder));
  // Goes back before looking for leftovers, as the track file names are relative to the working
  // directory.
  ASSERT_EQ(chdir(m_directory.c_str()), 0);
  EXPECT_TRUE(NoTrackFilesLeft());
}
#endif

TEST_F(ExportsTest, NoteTrackFailingLeavesNoConductorFile) {
  // A directory under the second track's name makes that opening fail after the first track file
  // has been opened. The failed start must then take back the first file, yet leave the directory,
  // which it did not create.
  ASSERT_TRUE(std::filesystem::create_directory(kTrackFileNames[1]));
  EXPECT_EQ(StartMidiRecord(), 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Cannot open track file");
  EXPECT_FALSE(IsRecordingOpen(g_recorder));
  EXPECT_FALSE(FileExists(kTrackFileNames[0]));
  EXPECT_TRUE(std::filesystem::is_directory(kTrackFileNames[1]));
}

TEST_F(ExportsTest, LeftoverLargerTrackFileIsReusedAndRemoved) {
  std::string garbage(1000, '\0');
  // A varying pattern far longer than the new track: if the file were reused without being
  // emptied, the remaining bytes would reach the output and break the comparison with the golden
  // file.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7 + 3);
  WriteFileBytes(kTrackFileNames[1], garbage);
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(StopMidiRecord("out.mid"), 0);
  ExpectEmptyRecordingIn("out.mid");
  EXPECT_TRUE(NoTrackFilesLeft());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ExportsTest, ExistingLongerOutputIsReplacedInFull) {
  // 1000 old bytes against 62 new ones, so an output overwritten in place would keep a tail of
  // M's.
  WriteFileBytes("out.mid", std::string(1000, 'M'));
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(StopMidiRecord("out.mid"), 0);
  ExpectEmptyRecordingIn("out.mid");
}

#if !defined(_WIN32)  // a full device (mknod) and a file size limit (setrlimit) are POSIX
// Failed openings, a failed output and a failed track write leave nothing
// behind in the track file objects: the next recording is as good as the first.
TEST_F(ExportsTest, RecordingAfterEveryKindOfFailureIsClean) {
  ASSERT_TRUE(std::filesystem::create_directory(kTrackFileNames[1]));
  EXPECT_EQ(StartMidiRecord(), 0);
  // The directory has to go before the next start, or the note track could not be opened again.
  std::filesystem::remove(kTrackFileNames[1]);

  {
    const FullDevice device(m_directory);
    ASSERT_EQ(StartMidiRecord(), 1);
    EXPECT_EQ(StopMidiRecord(device.Path()), -1);
  }

  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(RecordMidiEvent("00:00:00:20 | 440.00 Hz | A4 | 3 | -20"), 0);
  EXPECT_EQ(RecordMidiEvent("00:00:00:40 | 440.00 Hz | A4 | 3 | -20"), 1);
  {
    FileSizeLimit limit(20);  // the conductor chunk no longer fits its file
    ASSERT_TRUE(limit.IsActive());
    // This time a track file cannot be completed, not the output, but the host sees the same -1
    // and message, and no output file appears.
    EXPECT_EQ(StopMidiRecord("lost.mid"), -1);
  }
  EXPECT_FALSE(FileExists("lost.mid"));

  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(StopMidiRecord("out.mid"), 0);
  ExpectEmptyRecordingIn("out.mid");
  EXPECT_TRUE(NoTrackFilesLeft());
  // Messages are not cleared between the steps, so this list also proves that the last, successful
  // recording added none.
  const std::vector<std::string> expected = {"Cannot open track file", "Cannot write midi file",
                                             "Cannot write midi file"};
  EXPECT_EQ(Messages(), expected);
}
#endif

// m_ndB is read at every line: raised between two calls, it turns the line
// judged in the next call into silence.
TEST_F(ExportsTest, LevelThresholdChangeAppliesFromTheNextCall) {
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(RecordMidiEvent("00:00:00:20 | 440.00 Hz | A4 | 3 | -30"), 0);
  EXPECT_EQ(RecordMidiEvent("00:00:00:40 | 440.00 Hz | A4 | 3 | -30"), 1);
  // Read as MIDI: delta 0 and program 0 on channel 2 (C1 00), then delta 0x30 = 48 ticks and note
  // on (91) for key 0x39 = 57 with velocity 0x3C = 60, the value for -30 dB. The -20 dB lines of
  // the other tests give 0x50 = 80.
  EXPECT_TRUE(BytesEqual(FromHex("00 C1 00 30 91 39 3C"), NoteTrackData()));
  m_ndB = -20;
  // This call judges the line stamped 40, held since the previous call, against the new threshold.
  // It counts as silence, so the sounding note is ended by 60 81 39 00: 96 ticks later, note off
  // for key 57.
  EXPECT_EQ(RecordMidiEvent("00:00:00:60 | 440.00 Hz | A4 | 3 | -30"), 1);
  EXPECT_TRUE(BytesEqual(FromHex("00 C1 00 30 91 39 3C 60 81 39 00"), NoteTrackData()));
  // One note on and one note off were written, matching the two calls that returned 1.
  EXPECT_EQ(StopMidiRecord("out.mid"), 2);
}

// The counterpart of the threshold test: the same three lines with m_ndB left alone. The third
// call finds the same note still sounding, returns 0 and adds no bytes.
TEST_F(ExportsTest, UnchangedThresholdKeepsTheNote) {
  ASSERT_EQ(StartMidiRecord(), 1);
  EXPECT_EQ(RecordMidiEvent("00:00:00:20 | 440.00 Hz | A4 | 3 | -30"), 0);
  EXPECT_EQ(RecordMidiEvent("00:00:00:40 | 440.00 Hz | A4 | 3 | -30"), 1);
  EXPECT_EQ(RecordMidiEvent("00:00:00:60 | 440.00 Hz | A4 | 3 | -30"), 0);
  EXPECT_TRUE(BytesEqual(FromHex("00 C1 00 30 91 39 3C"), NoteTrackData()));
}

// The tempo is read at the start only: the running recording keeps its tempo
// event and its grid (48 ticks at 100; 200 would give 96).
TEST_F(ExportsTest, TempoChangeDuringARecordingChangesNothing) {
  ASSERT_EQ(StartMidiRecord(), 1);
  m_nTempo = 200;
  EXPECT_EQ(RecordMidiEvent("00:00:00:20 | 440.00 Hz | A4 | 3 | -20"), 0);
  EXPECT_EQ(RecordMidiEvent("00:00:00:40 | 440.00 Hz | A4 | 3 | -20"), 1);
  EXPECT_TRUE(BytesEqual(FromHex("00 C1 00 30 91 39 50"), NoteTrackData()));
  EXPECT_EQ(StopMidiRecord("out.mid"), 1);
  const std::vector<std::uint8_t> golden = ReadGolden("empty_recording.mid");
  // Bytes 14 to 46 are the conductor chunk; equality with the golden one shows that the tempo
  // event still holds the tempo of the start.
  EXPECT_TRUE(BytesEqual(std::vector<std::uint8_t>(golden.begin() + 14, golden.begin() + 47),
                         ConductorChunk("out.mid")));
  EXPECT_EQ(m_nTempo, 200);
}

// The cut-off note too is looked up at the start only: "E4" (52) stays above
// the running recording's "E3" though the setting now names "A4" (57).
TEST_F(ExportsTest, CutOffChangeDuringARecordingChangesNothing) {
  ASSERT_EQ(StartMidiRecord(), 1);
  // Three bytes, so the terminating zero is copied along with the name.
  std::memcpy(m_chLow, "A4", 3);
  EXPECT_EQ(RecordMidiEvent("00:00:00:20 | 329.63 Hz | E4 | 0 | -20"), 0);
  EXPECT_EQ(RecordMidiEvent("00:00:00:40 | 329.63 Hz | E4 | 0 | -20"), 1);
  // 0x34 is 52, the index of E4. Had the new limit of 57 been used, the line would have fallen
  // below it and no note on would appear.
  EXPECT_TRUE(BytesEqual(FromHex("00 C1 00 30 91 34 50"), NoteTrackData()));
  EXPECT_EQ(g_recorder.m_nLowIndex, 40);
}

TEST_F(ExportsTest, TwoRecordingsInARowWriteTheSameConductorTrack) {
  m_nTempo = 120;
  m_nAccidentals = 3;
  m_nMajorMinor = 1;
  for (const char* name : {"first.mid", "second.mid"}) {
    ASSERT_EQ(StartMidiRecord(), 1);
    EXPECT_EQ(RecordMidiEvent("00:00:00:20 | 440.00 Hz | A4 | 3 | -20"), 0);
    EXPECT_EQ(RecordMidiEvent("00:00:00:40 | 523.25 Hz | C5 | 0 | -20"), 1);
    EXPECT_EQ(StopMidiRecord(name), 1);
  }
  EXPECT_TRUE(MidiBytesEqual(ReadFileBytes("first.mid"), ReadFileBytes("second.mid")));
  // The length 0x19 = 25 is the sum of the events: tempo 7 bytes (07 A1 20 = 500000 microseconds,
  // tempo 120), key 6 (03 01 = three sharps, minor), time signature 8 (04 02 = 4/4) and end of
  // track 4.
  EXPECT_TRUE(BytesEqual(FromHex("4D 54 72 6B 00 00 00 19 00 FF 51 03 07 A1 20 00 FF 59 02 03 01 "
                                 "00 FF 58 04 04 02 18 08 00 FF 2F 00"),
                         ConductorChunk("second.mid")));
}

// With flats, a host that does not write m_nAccidentals again gets the
// replaced value's key the second time.
TEST_F(ExportsTest, TwoRecordingsWithFlatsDifferUnlessTheHostRewritesTheSetting) {
  m_nSharpFlat = 1;
  m_nAccidentals = 1;
  ASSERT_EQ(StartMidiRecord(), 1);
  ASSERT_EQ(StopMidiRecord("first.mid"), 0);
  ASSERT_EQ(StartMidiRecord(), 1);
  ASSERT_EQ(StopMidiRecord("second.mid"), 0);
  m_nAccidentals = 1;
  ASSERT_EQ(StartMidiRecord(), 1);
  ASSERT_EQ(StopMidiRecord("third.mid"), 0);
  const std::vector<std::uint8_t> first = ConductorChunk("first.mid");
  const std::vector<std::uint8_t> second = ConductorChunk("second.mid");
  // Both sizes are asserted before indexing, because ConductorChunk hands back a short file as it
  // is.
  ASSERT_EQ(first.size(), 33u);
  ASSERT_EQ(second.size(), 33u);
  // Offset 19 is the accidentals byte: 8 bytes of chunk header, 7 of tempo event, then 00 FF 59
  // 02. As a signed byte FF is -1, one flat.
  EXPECT_EQ(first[19], 0xFF);
  EXPECT_EQ(second[19], 0xF1);
  EXPECT_EQ(ConductorChunk("third.mid"), first);
}

}  // namespace
