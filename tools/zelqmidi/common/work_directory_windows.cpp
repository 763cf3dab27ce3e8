// The private working directory on Windows: a fresh folder under the
// system's temporary folder (GetTempPathA: TMP, TEMP or the profile's own).
// Windows lets only privileged users make symbolic links, so Reach() takes
// the user's files through the previous working directory's short (8.3)
// name instead: short names are upper case, and the library's output-name
// rule looks for a lower-case ".log", so it still sees only what the user typed.
#include "tools/zelqmidi/common/work_directory.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/zelqmidi/system/stop_signals.h"

namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kPathRoom = 32768;  // the longest path Windows knows

// What the console's stop handler removes: the private directories and the
// names the library can leave in them, copied in advance. A process has at
// most a kept directory and one entered for a picture at once.
constexpr const char* kKnownEntries[] = {"_$out0_.dim", "_$out1_.dim"};
constexpr std::size_t kKnownEntryCount = std::size(kKnownEntries);
constexpr int kHandlerSlots = 4;
constexpr std::size_t kStagedRoom = 8;  // the command's own entries (Stage)

struct HandlerSlot {
  char path[MAX_PATH];
  char entries[kKnownEntryCount][MAX_PATH];
  char staged[kStagedRoom][MAX_PATH];
  volatile LONG stagedCount;
  volatile LONG used;
};
HandlerSlot g_handlerSlots[kHandlerSlots];
WorkDirectory* g_current = nullptr;  // the one this process is inside
char g_chCallerPath[kPathRoom];  // where the handler goes first: a working directory cannot be removed

bool CopyForHandler(char* target, std::size_t room, const std::string& text) {
  if (text.size() >= room) return false;
  std::memcpy(target, text.c_str(), text.size() + 1);
  return true;
}

std::string SystemMessage(DWORD error) {
  char text[256];
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                     nullptr) == 0) {
    return "error " + std::to_string(error);
  }
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(kPathRoom);
  const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return {};
  return std::string(buffer.data(), length);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool HasDrive(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }
// "C:\x", "C:/x", "\\server\share\x": nothing of the working directory counts.
bool IsFullPath(const std::string& path) {
  return (HasDrive(path) && path.size() >= 3 && IsSeparator(path[2])) ||
         (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]));
}

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && !IsSeparator(folder.back())) folder += '\\';
  return folder;
}

// The previous working directory as the library should see it: its short
// name where that holds no ".log", else its long name.
std::string CallerFolder(const std::string& previousPath) {
  std::vector<char> shortName(kPathRoom);
  const DWORD length = GetShortPathNameA(previousPath.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
  if (length > 0 && length < shortName.size()) {
    const std::string folder(shortName.data(), length);
    if (folder.find(".log") == std::string::npos) return WithSeparator(folder);
  }
  return WithSeparator(previousPath);
}

}  // namespace

std::string MakeAbsolute(const std::string& userPath) {
  if (IsFullPath(userPath)) return userPath;
  std::vector<char> buffer(kPathRoom);
  const DWORD length = GetFullPathNameA(userPath.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) return {};
  return std::string(buffer.data(), length);
}

// The slot that holds `path` for the stop handler, -1 when none is free
// (the directory is then left to the normal removal).
int RegisterForHandler(const std::string& path) {
  SetForcedStopCleanup(RemoveEnteredWorkDirectoryFromSignal);
  for (int slot = 0; slot < kHandlerSlots; ++slot) {
    HandlerSlot& entry = g_handlerSlots[slot];
    if (entry.used) continue;
    if (!CopyForHandler(entry.path, MAX_PATH, path)) return -1;
    for (std::size_t i = 0; i < kKnownEntryCount; ++i) {
      if (!CopyForHandler(entry.entries[i], MAX_PATH, WithSeparator(path) + kKnownEntries[i])) return -1;
    }
    InterlockedExchange(&entry.stagedCount, 0);
    InterlockedExchange(&entry.used, 1);
    return slot;
  }
  return -1;
}

std::string TemporaryFolder() {
  static const std::string folder = [] {
    char base[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof base, base);
    std::string text = length == 0 || length > sizeof base ? std::string(".") : std::string(base, length);
    while (text.size() > 3 && IsSeparator(text.back())) text.pop_back();
    return text;
  }();
  return folder;
}

std::string FullTemporaryFolderText() { return "the temporary folder " + TemporaryFolder() + " is full"; }

// The owner file, held open without sharing while the process lives: made
// and held in one step, so no other run finds it free meanwhile.
static HANDLE LockOwner(const std::string& path) {
  return CreateFileA((path + "\\" + kOwnerLockName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IsLeftBehind(const std::string& path) {
  // The temporary folder is the user's own on Windows.
  const HANDLE owner = CreateFileA((path + "\\" + kOwnerLockName).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (owner == INVALID_HANDLE_VALUE) return false;
  CloseHandle(owner);
  return true;
}

std::unique_ptr<WorkDirectory> WorkDirectory::Create(std::string& error) {
  RecoverLeftWorkDirectories();
  std::string previousPath = CurrentDirectory();
  if (previousPath.empty()) {
    error = "cannot tell the working directory: " + SystemMessage(GetLastError());
    return nullptr;
  }
  char base[MAX_PATH + 1];
  const DWORD baseLength = GetTempPathA(sizeof base, base);
  if (baseLength == 0 || baseLength > sizeof base) {
    error = "cannot find the temporary folder: " + SystemMessage(GetLastError());
    return nullptr;
  }
  std::string path;
  DWORD failure = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && path.empty(); ++attempt) {
    const std::string candidate = WithSeparator(base) + "zelqmidi." + std::to_string(GetCurrentProcessId()) + "." +
                                  std::to_string(GetTickCount64() % 1000000) + "." + std::to_string(attempt);
    if (CreateDirectoryA(candidate.c_str(), nullptr) != 0) {
      path = candidate;
    } else if ((failure = GetLastError()) != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (path.empty()) {
    error = "cannot create a private working directory in " + std::string(base) + ": " + SystemMessage(failure);
    return nullptr;
  }
  CopyForHandler(g_chCallerPath, sizeof g_chCallerPath, previousPath);
  const int slot = RegisterForHandler(path);
  const HANDLE ownerLock = LockOwner(path);
  std::unique_ptr<WorkDirectory> directory(new WorkDirectory(path, -1, previousPath, slot));
  if (ownerLock != INVALID_HANDLE_VALUE) directory->ownerLock_ = reinterpret_cast<std::intptr_t>(ownerLock);
  return directory;
}

std::unique_ptr<WorkDirectory> WorkDirectory::Enter(std::string& error) {
  std::unique_ptr<WorkDirectory> directory = Create(error);
  if (directory && !directory->GoIn()) {
    error = "cannot enter the private working directory " + directory->path_ + ": " + SystemMessage(GetLastError());
    directory.reset();
  }
  return directory;
}

WorkDirectory::WorkDirectory(std::string path, int previousDirectory, std::string previousPath, int signalSlot)
    : path_(std::move(path)),
      previousDirectory_(previousDirectory),
      previousPath_(std::move(previousPath)),
      signalSlot_(signalSlot) {}

WorkDirectory::~WorkDirectory() {
  if (signalSlot_ >= 0) InterlockedExchange(&g_handlerSlots[signalSlot_].used, 0);
  GoBack();
  // Closed first: an open file cannot be removed here.
  if (ownerLock_ != -1) CloseHandle(reinterpret_cast<HANDLE>(ownerLock_));
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool WorkDirectory::GoIn() {
  inside_ = SetCurrentDirectoryA(path_.c_str()) != 0;
  if (inside_) g_current = this;
  return inside_;
}

void WorkDirectory::GoBack() {
  if (!inside_) return;
  (void)SetCurrentDirectoryA(previousPath_.c_str());
  inside_ = false;
  if (g_current == this) g_current = nullptr;
}

WorkDirectory* WorkDirectory::Current() { return g_current; }

std::string WorkDirectory::Absolute(const std::string& userPath) const {
  return IsFullPath(userPath) ? userPath : WithSeparator(previousPath_) + userPath;
}

std::string WorkDirectory::Stage(const std::string& entry) {
  const std::string name = WithSeparator(path_) + entry;
  if (signalSlot_ < 0) return name;  // left to the normal removal
  HandlerSlot& slot = g_handlerSlots[signalSlot_];
  const auto count = static_cast<std::size_t>(slot.stagedCount);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(slot.staged[i], name.c_str()) == 0) return name;  // staged before
  }
  if (count >= kStagedRoom || !CopyForHandler(slot.staged[count], MAX_PATH, name)) return {};
  InterlockedExchange(&slot.stagedCount, static_cast<LONG>(count + 1));
  return name;
}

WorkDirectory::Visit::Visit(WorkDirectory& directory) : directory_(directory) { directory_.GoIn(); }

WorkDirectory::Visit::~Visit() { directory_.GoBack(); }

std::string WorkDirectory::Reach(const std::string& userPath) const {
  if (IsFullPath(userPath)) return userPath;
  const std::string caller = CallerFolder(previousPath_);
  if (HasDrive(userPath)) {
    // "D:take.log" counts from the current folder of D:, which is the
    // previous working directory only when that lies on D:.
    const bool sameDrive = HasDrive(previousPath_) && std::toupper(static_cast<unsigned char>(userPath[0])) ==
                                                          std::toupper(static_cast<unsigned char>(previousPath_[0]));
    return sameDrive ? caller + userPath.substr(2) : userPath;
  }
  // "\take.log" counts from the root of the previous working directory's drive.
  if (!userPath.empty() && IsSeparator(userPath[0])) return HasDrive(previousPath_) ? previousPath_.substr(0, 2) + userPath : userPath;
  return caller + userPath;
}

void RemoveEnteredWorkDirectoryFromSignal() {
  (void)SetCurrentDirectoryA(g_chCallerPath);
  for (HandlerSlot& entry : g_handlerSlots) {
    if (!entry.used) continue;
    for (std::size_t i = 0; i < kKnownEntryCount; ++i) (void)DeleteFileA(entry.entries[i]);
    // The last staged first: a folder's entries go before the folder.
    for (auto i = static_cast<std::size_t>(entry.stagedCount); i-- > 0;) {
      if (DeleteFileA(entry.staged[i]) == 0) (void)RemoveDirectoryA(entry.staged[i]);
    }
    (void)RemoveDirectoryA(entry.path);
  }
}
