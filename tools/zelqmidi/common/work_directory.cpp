#include "tools/zelqmidi/common/work_directory.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "log/log_layout.h"
#include "log/time_stamp.h"
#include "tools/zelqmidi/common/log_header.h"
#include "tools/zelqmidi/common/report.h"
#include "tools/zelqmidi/system/stop_signals.h"
#include "tools/zelqmidi/system/system_file.h"

namespace {

// What a signal handler may remove: the private directories and the names
// that can lie in them, prepared in advance because a handler must not
// allocate. A process has at most a kept directory and one entered for a
// picture at once.
constexpr const char* kLibraryEntries[] = {"_$out0_.dim", "_$out1_.dim"};
// and the owner's lock and the way back
constexpr std::size_t kKnownEntryRoom = std::size(kLibraryEntries) + 2;
constexpr int kSignalSlots = 4;
constexpr std::size_t kStagedRoom = 8;   // the command's own entries (Stage)
constexpr std::size_t kPathRoom = 4096;  // bytes of a name a handler may remove, its end included

struct SignalSlot {
  char path[kPathRoom];
  char entries[kKnownEntryRoom][kPathRoom];
  std::atomic<int> entryCount;
  char staged[kStagedRoom][kPathRoom];
  std::atomic<int> stagedCount;
  std::atomic<int> used;
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch only lock-free atomics");

SignalSlot g_signalSlots[kSignalSlots];
WorkDirectory* g_current = nullptr;  // the one this process is inside
// Where the handler goes first: a working directory cannot be removed everywhere.
char g_callerPath[kPathRoom];

bool CopyForSignal(char* target, const std::string& text) {
  if (text.size() >= kPathRoom) return false;
  std::memcpy(target, text.c_str(), text.size() + 1);
  return true;
}

// The slot that holds `path` for the signal handler, -1 when none is free
// (the directory is then left to the normal removal).
int RegisterForSignal(const std::string& path, const std::string& wayBack) {
  SetForcedStopCleanup(RemoveEnteredWorkDirectoryFromSignal);
  for (int slot = 0; slot < kSignalSlots; ++slot) {
    SignalSlot& entry = g_signalSlots[slot];
    if (entry.used.load() != 0) continue;
    if (!CopyForSignal(entry.path, path)) return -1;
    int count = 0;
    for (const char* name : kLibraryEntries) {
      if (!CopyForSignal(entry.entries[count++], JoinPath(path, name))) return -1;
    }
    if (!CopyForSignal(entry.entries[count++], JoinPath(path, kOwnerLockName))) return -1;
    if (!wayBack.empty() && !CopyForSignal(entry.entries[count++], JoinPath(path, wayBack))) return -1;
    entry.entryCount.store(count);
    entry.stagedCount.store(0);
    entry.used.store(1);
    return slot;
  }
  return -1;
}

}  // namespace

Made<std::unique_ptr<WorkDirectory>> WorkDirectory::Create() {
  RecoverLeftWorkDirectories();
  std::string previousPath = CurrentFolder();
  if (previousPath.empty()) return StepResult::Fail("cannot tell the working directory: " + LastSystemErrorText());
  std::string path;
  std::string error;
  if (!CreatePrivateFolder(path, error)) return StepResult::Fail(error);
  const std::string wayBack = PrepareWayBack(path, previousPath);
  CopyForSignal(g_callerPath, previousPath);
  const int slot = RegisterForSignal(path, wayBack);
  std::unique_ptr<WorkDirectory> directory(new WorkDirectory(path, previousPath, slot));
  // Without the lock the directory is never taken for one left behind.
  (void)directory->ownerLock_.Take(path);
  if (!directory->previousDirectory_.Take()) {
    return StepResult::Fail("cannot enter a private working directory in " + TemporaryFolder() + ": " +
                            LastSystemErrorText());
  }
  return directory;
}

Made<std::unique_ptr<WorkDirectory>> WorkDirectory::Enter() {
  Made<std::unique_ptr<WorkDirectory>> directory = Create();
  if (directory.Done() && !directory.Get()->GoIn()) {
    return StepResult::Fail("cannot enter a private working directory in " + TemporaryFolder() + ": " +
                            LastSystemErrorText());
  }
  return directory;
}

WorkDirectory::WorkDirectory(std::string path, std::string previousPath, int signalSlot)
    : path_(std::move(path)), previousPath_(std::move(previousPath)), signalSlot_(signalSlot) {}

WorkDirectory::~WorkDirectory() {
  if (signalSlot_ >= 0) g_signalSlots[signalSlot_].used.store(0);
  GoBack();
  ownerLock_.RemoveFolderAndRelease(path_);
}

bool WorkDirectory::GoIn() {
  inside_ = ChangeFolder(path_);
  if (inside_) g_current = this;
  return inside_;
}

void WorkDirectory::GoBack() {
  if (!inside_) return;
  previousDirectory_.ReturnTo(previousPath_);
  inside_ = false;
  if (g_current == this) g_current = nullptr;
}

WorkDirectory* WorkDirectory::Current() { return g_current; }

std::string WorkDirectory::Absolute(const std::string& userPath) const { return JoinPath(previousPath_, userPath); }

std::string WorkDirectory::Stage(const std::string& entry) {
  std::string name = JoinPath(path_, entry);
  if (signalSlot_ < 0) return name;  // left to the normal removal
  SignalSlot& slot = g_signalSlots[signalSlot_];
  const auto count = static_cast<std::size_t>(slot.stagedCount.load());
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(slot.staged[i], name.c_str()) == 0) return name;  // staged before
  }
  if (count >= kStagedRoom || !CopyForSignal(slot.staged[count], name)) return {};
  slot.stagedCount.store(static_cast<int>(count + 1));
  return name;
}

WorkDirectory::Visit::Visit(WorkDirectory& directory) : directory_(directory) { directory_.GoIn(); }

WorkDirectory::Visit::~Visit() { directory_.GoBack(); }

std::string WorkDirectory::Reach(const std::string& userPath) const {
  return ReachFromInside(path_, previousPath_, userPath);
}

void RemoveEnteredWorkDirectoryFromSignal() {
  if (g_callerPath[0] != '\0') ChangeFolderFromHandler(g_callerPath);
  for (SignalSlot& entry : g_signalSlots) {
    if (entry.used.load() == 0) continue;
    for (int i = 0; i < entry.entryCount.load(); ++i) RemoveFileFromHandler(entry.entries[i]);
    // The last staged first: a folder's entries go before the folder.
    for (int i = entry.stagedCount.load(); i-- > 0;) RemoveEntryFromHandler(entry.staged[i]);
    RemoveFolderFromHandler(entry.path);
  }
}

namespace {

constexpr const char* kDirectoryPrefix = "zelqmidi.";
// The take a private directory may hold: record's copy of the lines handed
// in, listen's log before it is put in place. Their header names the flags.
constexpr const char* kTakeEntry = "take.log";
constexpr int kKeptNameAttempts = 100;

// The take's lines up to the last whole one, closed by an end-of-log line
// that carries the last line's time, as record closes a take it keeps: a
// conversion then leaves that line unjudged, as the live recording did. A
// take killed after the host's own end-of-log line keeps that one alone.
bool ReadWholeLines(const std::filesystem::path& take, std::string& text) {
  std::ifstream in(take, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);  // a line cut by the kill goes
  std::int64_t lastCs = 0;
  std::string lastLine;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from);
    std::int32_t cs = 0;
    if (ReadTimeStamp(text.c_str() + from, end - from, cs)) lastCs = cs;
    lastLine.assign(text, from, end - from);
    from = end + 1;
  }
  if (!IsEndOfLogLine(lastLine.c_str())) text += FormatEndOfLogLine(lastCs) + "\n";
  return true;
}

// Writes the take under a name not taken yet in the temporary folder; the
// name written, empty when none could be.
std::string KeepLeftTake(const std::filesystem::path& take, const std::string& folderName) {
  std::string text;
  if (!ReadWholeLines(take, text)) return {};
  const std::string suffix = folderName.substr(std::string(kDirectoryPrefix).size());
  for (int attempt = 1; attempt <= kKeptNameAttempts; ++attempt) {
    std::string name = JoinPath(TemporaryFolder(), "left-take-" + suffix) +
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

std::string PrivateWriteProblem(const WorkDirectory& directory, const std::string& libraryMessage) {
  return TemporaryFolderProblem(directory,
                                "cannot write into " + TemporaryFolderText() + " (" + LowerFirst(libraryMessage) + ")");
}
