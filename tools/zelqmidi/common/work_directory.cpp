#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "log/time_stamp.h"
#include "tools/zelqmidi/common/log_header.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "tools/zelqmidi/system/system_file.h"

namespace {

constexpr const char* kDirectoryPrefix = "zelqmidi.";
// The take a private directory may hold: record's copy of the lines handed
// in, listen's log before it is put in place. Their header names the flags.
constexpr const char* kTakeEntry = "take.log";
constexpr int kKeptNameAttempts = 100;

// The take's lines up to the last whole one, closed by an end-of-log line
// that carries the last line's time, as record closes a take it keeps: a
// conversion then leaves that line unjudged, as the live recording did.
bool ReadWholeLines(const std::filesystem::path& take, std::string& text) {
  std::ifstream in(take, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);  // a line cut by the kill goes
  std::int64_t lastCs = 0;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from);
    std::int32_t cs = 0;
    if (ReadTimeStamp(text.c_str() + from, end - from, cs)) lastCs = cs;
    from = end + 1;
  }
  text += FormatEndOfLogLine(lastCs) + "\n";
  return true;
}

// Writes the take under a name not taken yet in the temporary folder; the
// name written, empty when none could be.
std::string KeepLeftTake(const std::filesystem::path& take, const std::string& folderName) {
  std::string text;
  if (!ReadWholeLines(take, text)) return {};
  const std::string suffix = folderName.substr(std::string(kDirectoryPrefix).size());
  for (int attempt = 1; attempt <= kKeptNameAttempts; ++attempt) {
    const std::string name = TemporaryFolder() + "/left-take-" + suffix +
                             (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".log";
    SystemFile kept = SystemFile::CreatePrivate(name);
    if (!kept.IsOpen()) {
      std::error_code ignored;
      if (!std::filesystem::exists(name, ignored)) return {};
      continue;
    }
    const bool written = kept.WriteAll(text.data(), text.size());
    if (kept.Close() && written) return name;
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
    return {};
  }
  return {};
}

}  // namespace

void RecoverLeftWorkDirectories() {
  static bool s_bDone = false;
  if (s_bDone) return;
  s_bDone = true;
  std::error_code error;
  std::vector<std::filesystem::path> left;
  for (const auto& entry : std::filesystem::directory_iterator(TemporaryFolder(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kDirectoryPrefix, 0) == 0 && IsLeftBehind(entry.path().string())) left.push_back(entry.path());
  }
  for (const std::filesystem::path& folder : left) {
    const std::filesystem::path take = folder / kTakeEntry;
    if (std::filesystem::is_regular_file(take, error)) {
      const std::string kept = KeepLeftTake(take, folder.filename().string());
      if (kept.empty()) {
        Warning("a take left by a run that was killed could not be kept; it stays in " + folder.string());
        continue;
      }
      Warning("a take left by a run that was killed is kept as " + kept +
              "; zelqmidi convert with the flags its header names gives its MIDI file");
    }
    std::filesystem::remove_all(folder, error);
  }
}

std::string TemporaryFolderProblem(const WorkDirectory& directory, const std::string& otherwise) {
  // The library's teardown has removed its track files, so some room may be
  // free again; this little means the disk ran full.
  constexpr std::uintmax_t kLeastRoomBytes = 1024 * 1024;
  std::error_code error;
  const std::filesystem::space_info room = std::filesystem::space(directory.path(), error);
  if (!error && room.available < kLeastRoomBytes) return FullTemporaryFolderText();
  return otherwise;
}
