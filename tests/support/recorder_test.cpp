/*
 * Gives each test a fresh temporary folder as its working directory and resets the recorder's
 * shared state, with byte and hex helpers for comparing MIDI output. SetUp enters the folder;
 * TearDown closes what the test left open, goes back, copies MIDI files out on request and only
 * then deletes the folder. The recorder, the message list and the working directory belong to the
 * whole process, so two of these tests must not run at once in one process. A derived fixture that
 * overrides SetUp has to call this one first.
 */
#include "support/recorder_test.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "api/library_state.h"
#include "midi/track_writer.h"
#include "zelqmidi/zelqmidi.h"

namespace {
void CaptureWarning(const char* title, const char* text) {
  EXPECT_STREQ(title, "Error");
  CapturedMessages().emplace_back(text);
}
}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Looks at the name itself without following a symbolic link, so a dangling link still counts as
// existing. A status that cannot be read gives false instead of an exception.
bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char digits[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += digits;
  }
  return text;
}

// A word that is not hexadecimal makes std::stoul throw, and a value above FF keeps only its low
// eight bits.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(hex);
  std::string word;
  while (in >> word) bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  return bytes;
}

std::vector<std::uint8_t> DefaultMidiFile(const std::string& noteEvents) {
  static const std::string kHeaderAndConductor =
      "4D 54 68 64 00 00 00 06 00 01 00 02 00 C0 "
      "4D 54 72 6B 00 00 00 19 00 FF 51 03 09 27 C0 00 FF 59 02 00 00 00 FF 58 04 04 02 18 08 00 FF 2F 00";
  const std::vector<std::uint8_t> events = FromHex("00 C1 00 " + noteEvents + " 00 FF 2F 00");
  std::vector<std::uint8_t> file = FromHex(kHeaderAndConductor + " 4D 54 72 6B");
  // The chunk length counts the program change and the end of track too: "30 91 39 50" gives 3 + 4
  // + 4 = 11 bytes, written high byte first as 00 00 00 0B.
  const auto length = static_cast<std::uint32_t>(events.size());
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(length >> shift));
  file.insert(file.end(), events.begin(), events.end());
  return file;
}

std::vector<std::string> WorkingDirectoryEntries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string>& CapturedMessages() {
  static std::vector<std::string> messages;
  return messages;
}

std::vector<std::string>& RecorderTest::Messages() { return CapturedMessages(); }

bool RecorderTest::NoTrackFilesLeft() { return !FileExists(kTrackFileNames[0]) && !FileExists(kTrackFileNames[1]); }

// Needs an open recording. The 8 bytes in front of the events are the chunk's tag and length,
// which are read along and then cut off.
std::vector<std::uint8_t> RecorderTest::NoteTrackData() {
  TrackFile& track = g_recorder.m_trackFile[kNoteTrack];
  const std::size_t end = 8 + static_cast<std::size_t>(g_recorder.m_nTrackBytes[kNoteTrack]);
  std::vector<std::uint8_t> bytes(end);
  track.Seek(0);
  const bool read = track.Read(bytes.data(), bytes.size());
  // Back to the end of the data, even after a failed read, so that the recording can go on writing
  // where it stopped.
  track.Seek(static_cast<std::int64_t>(end));
  if (!read) return {};
  bytes.erase(bytes.begin(), bytes.begin() + 8);
  return bytes;
}

void RecorderTest::SetUp() {
  // A new folder under the system's temporary folder (TMPDIR, or TEMP on Windows).
  std::random_device random;
  std::error_code error;
  for (int attempt = 0; attempt < 100 && m_directory.empty(); ++attempt) {
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "zelqmidi-test-%08x", static_cast<unsigned>(random()));
    const std::filesystem::path candidate = std::filesystem::temp_directory_path() / leaf;
    // False without an error means the name is already taken, so another random one is tried.
    if (std::filesystem::create_directory(candidate, error)) m_directory = candidate.string();
  }
  ASSERT_FALSE(m_directory.empty()) << "no test folder: " << error.message();
  m_previousDirectory = std::filesystem::current_path().string();
  std::filesystem::current_path(m_directory);
  RestoreDefaultSettings();
  g_recorder.m_nLine = 0;
  Messages().clear();
  SetWarningHandler(CaptureWarning);
}

void RecorderTest::TearDown() {
  // The track files have relative names, so they are removed while the test folder is still the
  // working directory.
  if (IsRecordingOpen(g_recorder)) CloseAndRemoveTrackFiles(g_recorder);
  g_recorder.m_logFile.Close();
  SetWarningHandler(nullptr);
  std::error_code back;
  std::filesystem::current_path(m_previousDirectory, back);
  if (back) std::fprintf(stderr, "cannot go back to %s: %s\n", m_previousDirectory.c_str(), back.message().c_str());
  KeepWrittenMidiFiles();
  std::error_code error;
  std::filesystem::remove_all(m_directory, error);
}

// With ZELQMIDI_KEEP_MIDI set, every MIDI file a test wrote is kept there
// under the test's name, for the tests that read them with other software.
void RecorderTest::KeepWrittenMidiFiles() const {
  const char* keep = std::getenv("ZELQMIDI_KEEP_MIDI");
  if (keep == nullptr || *keep == '\0') return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string prefix = std::string(test->test_suite_name()) + "." + test->name() + ".";
  // Parameterized tests have slashes in their names, which would otherwise be read as folders:
  // "Suite.Writes/0." becomes "Suite.Writes_0.".
  for (char& c : prefix) {
    if (c == '/') c = '_';
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_directory, error)) {
    if (!entry.is_regular_file(error) || entry.path().extension() != ".mid") continue;
    // A test's own stand-in under a .mid name (an older take kept by a
    // failed output) is no file the library wrote.
    const std::vector<std::uint8_t> bytes = ReadFileBytes(entry.path().string());
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0) continue;
    std::string name = std::filesystem::relative(entry.path(), m_directory, error).string();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    std::filesystem::copy_file(entry.path(), std::filesystem::path(keep) / (prefix + name),
                               std::filesystem::copy_options::overwrite_existing, error);
  }
}
