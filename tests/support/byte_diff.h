// Byte comparisons for the foundation tests: a golden file under tests/data/
// and, on a mismatch, a hex listing of both sides that marks every differing
// byte, so a failure shows where the file went wrong, not just "bytes differ".
#ifndef ZELQMIDI_TESTS_MIDI_BYTE_DIFF_H
#define ZELQMIDI_TESTS_MIDI_BYTE_DIFF_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "support/midi_checker.h"
#include "support/recorder_test.h"

inline std::string GoldenPath(const std::string& name) { return std::string(ZELQMIDI_TEST_DATA) + "/" + name; }

inline std::vector<std::uint8_t> ReadGolden(const std::string& name) { return ReadFileBytes(GoldenPath(name)); }

inline std::string HexCell(std::uint8_t byte) {
  char cell[4];
  std::snprintf(cell, sizeof cell, " %02X", byte);
  return cell;
}

// Sixteen bytes a row: offset, expected row, got row; "^^" under each byte that differs.
inline std::string HexDiff(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& got) {
  std::string text;
  char cell[32];
  const std::size_t longest = std::max(expected.size(), got.size());
  std::size_t first = longest;
  for (std::size_t i = 0; i < longest; ++i) {
    if (i >= expected.size() || i >= got.size() || expected[i] != got[i]) {
      first = i;
      break;
    }
  }
  std::snprintf(cell, sizeof cell, "%zu", first);
  text += "expected " + std::to_string(expected.size()) + " bytes, got " + std::to_string(got.size()) +
          "; first difference at offset " + cell + "\n";
  for (std::size_t row = 0; row < longest; row += 16) {
    std::string wanted, actual, marks;
    bool differs = false;
    for (std::size_t i = row; i < row + 16 && i < longest; ++i) {
      const bool hasExpected = i < expected.size();
      const bool hasGot = i < got.size();
      wanted += hasExpected ? HexCell(expected[i]) : " --";
      actual += hasGot ? HexCell(got[i]) : " --";
      const bool same = hasExpected && hasGot && expected[i] == got[i];
      marks += same ? "   " : " ^^";
      differs = differs || !same;
    }
    std::snprintf(cell, sizeof cell, "%04zX", row);
    text += std::string(cell) + " expected" + wanted + "\n     got     " + actual + "\n";
    if (differs) text += "             " + marks + "\n";
  }
  return text;
}

inline ::testing::AssertionResult BytesEqual(const std::vector<std::uint8_t>& expected,
                                             const std::vector<std::uint8_t>& got) {
  if (expected == got) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n" << HexDiff(expected, got);
}

// For whole MIDI files: on a mismatch the event dumps of both come first (the
// first wrong event is easy to spot there), then the hex listing.
inline ::testing::AssertionResult MidiBytesEqual(const std::vector<std::uint8_t>& expected,
                                                 const std::vector<std::uint8_t>& got) {
  if (expected == got) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\nexpected events:\n"
                                       << DumpMidiFile(expected) << "got events:\n"
                                       << DumpMidiFile(got) << HexDiff(expected, got);
}

// What a track file holds from offset 0 up to its chunk's current end
// (header included), read back from the open file; the position is left at
// the end so that later writes append.
inline std::vector<std::uint8_t> TrackFileBytes(int track) {
  TrackFile& file = g_recorder.m_trackFile[track];
  const std::size_t end = 8 + static_cast<std::size_t>(g_recorder.m_nTrackBytes[track]);
  std::vector<std::uint8_t> bytes(end);
  file.Seek(0);
  const bool read = file.Read(bytes.data(), bytes.size());
  file.Seek(static_cast<std::int64_t>(end));
  if (!read) return {};
  return bytes;
}

// The events of a track so far (the bytes behind its 8-byte chunk header).
inline std::vector<std::uint8_t> TrackEvents(int track) {
  std::vector<std::uint8_t> bytes = TrackFileBytes(track);
  if (bytes.size() < 8) return {};
  bytes.erase(bytes.begin(), bytes.begin() + 8);
  return bytes;
}

#endif
