// The fixture of the library's unit tests: each test runs in a private
// working directory of its own (the track files live in the working
// directory), with the settings at their load values and every message
// captured instead of shown.
#ifndef ZELQMIDI_TESTS_RECORDER_TEST_H
#define ZELQMIDI_TESTS_RECORDER_TEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Every message shown through the capturing handler, in order.
std::vector<std::string>& CapturedMessages();

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Hex bytes separated by blanks, "30 91 39 50", for readable comparisons.
std::string ToHex(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> FromHex(const std::string& hex);

// The whole file of a recording with the default settings whose note track
// holds these events (hex) behind its program change; the end of track is added.
std::vector<std::uint8_t> DefaultMidiFile(const std::string& noteEvents);
// The names in the working directory, sorted.
std::vector<std::string> WorkingDirectoryEntries();

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The messages shown since the test began, in order.
  static std::vector<std::string>& Messages();
  // Both track files are gone from the working directory.
  static bool NoTrackFilesLeft();
  // The note-track events written so far, read back from the open track file.
  static std::vector<std::uint8_t> NoteTrackData();

  void KeepWrittenMidiFiles() const;

  std::string m_directory;  // the test's working directory
  std::string m_previousDirectory;
};

#endif
