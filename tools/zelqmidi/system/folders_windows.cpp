// The command's folders on Windows. The private folders lie under the
// system's temporary folder (GetTempPathA: TMP, TEMP or the profile's own).
// Windows lets only privileged users make symbolic links, so the way back
// from a private folder is the previous working directory's short (8.3)
// name instead: short names are upper case, and the library's output-name
// rule looks for a lower-case ".log", so it still sees only what the user typed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/zelqmidi/system/folders.h"

namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kPathRoom = 32768;  // the longest path Windows knows

DWORD g_lastError = 0;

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

std::string CurrentFolder() {
  std::vector<char> buffer(kPathRoom);
  const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) {
    g_lastError = GetLastError();
    return {};
  }
  return std::string(buffer.data(), length);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (IsFullPath(name)) return name;
  // "D:take.log" counts from D:'s current folder, which is `folder` only when
  // that lies on D:; "\take.log" from the root of `folder`'s drive.
  if (HasDrive(name)) {
    const bool sameDrive = HasDrive(folder) && std::toupper(static_cast<unsigned char>(name[0])) ==
                                                   std::toupper(static_cast<unsigned char>(folder[0]));
    return sameDrive ? WithSeparator(folder) + name.substr(2) : name;
  }
  if (!name.empty() && IsSeparator(name[0])) return HasDrive(folder) ? folder.substr(0, 2) + name : name;
  return WithSeparator(folder) + name;
}

std::string MakeAbsolute(const std::string& userPath) {
  if (IsFullPath(userPath)) return userPath;
  std::vector<char> buffer(kPathRoom);
  const DWORD length = GetFullPathNameA(userPath.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) return {};
  return std::string(buffer.data(), length);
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

std::string RefusedTemporaryFolder() { return {}; }  // the system's own folder is always taken

std::string TemporaryFolderText() { return "the temporary folder " + TemporaryFolder(); }

std::string FullTemporaryFolderText() { return TemporaryFolderText() + " is full"; }

bool CreatePrivateFolder(std::string& path, std::string& error) {
  char base[MAX_PATH + 1];
  const DWORD baseLength = GetTempPathA(sizeof base, base);
  if (baseLength == 0 || baseLength > sizeof base) {
    error = "cannot find the temporary folder: " + SystemMessage(GetLastError());
    return false;
  }
  DWORD failure = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string candidate = WithSeparator(base) + "zelqmidi." + std::to_string(GetCurrentProcessId()) + "." +
                                  std::to_string(GetTickCount64() % 1000000) + "." + std::to_string(attempt);
    if (CreateDirectoryA(candidate.c_str(), nullptr) != 0) {
      path = candidate;
      return true;
    }
    if ((failure = GetLastError()) != ERROR_ALREADY_EXISTS) break;
  }
  error = "cannot create a private working directory in " + std::string(base) + ": " + SystemMessage(failure);
  return false;
}

std::string PrepareWayBack(const std::string&, const std::string&) { return {}; }

std::string ReachFromInside(const std::string&, const std::string& previous, const std::string& userPath) {
  if (IsFullPath(userPath)) return userPath;
  const std::string caller = CallerFolder(previous);
  if (HasDrive(userPath)) {
    // "D:take.log" counts from the current folder of D:, which is the
    // previous working directory only when that lies on D:.
    const bool sameDrive = HasDrive(previous) && std::toupper(static_cast<unsigned char>(userPath[0])) ==
                                                     std::toupper(static_cast<unsigned char>(previous[0]));
    return sameDrive ? caller + userPath.substr(2) : userPath;
  }
  // "\take.log" counts from the root of the previous working directory's drive.
  if (!userPath.empty() && IsSeparator(userPath[0]))
    return HasDrive(previous) ? previous.substr(0, 2) + userPath : userPath;
  return caller + userPath;
}

FolderMark::~FolderMark() = default;

bool FolderMark::Take() { return true; }  // Windows goes back by the name

void FolderMark::ReturnTo(const std::string& fallbackPath) const { (void)SetCurrentDirectoryA(fallbackPath.c_str()); }

OwnerLock::~OwnerLock() {
  if (m_nHandle != -1) CloseHandle(reinterpret_cast<HANDLE>(m_nHandle));
}

// The owner file, held open without sharing while the process lives: made
// and held in one step, so no other run finds it free meanwhile.
bool OwnerLock::Take(const std::string& folder) {
  const HANDLE owner = CreateFileA((WithSeparator(folder) + kOwnerLockName).c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (owner == INVALID_HANDLE_VALUE) return false;
  m_nHandle = reinterpret_cast<std::intptr_t>(owner);
  return true;
}

void OwnerLock::RemoveFolderAndRelease(const std::string& folder) {
  // Closed first: an open file cannot be removed here.
  if (m_nHandle != -1) CloseHandle(reinterpret_cast<HANDLE>(m_nHandle));
  m_nHandle = -1;
  RemoveFolderTree(folder);
}

bool IsLeftBehind(const std::string& path) {
  // The temporary folder is the user's own on Windows.
  const HANDLE owner = CreateFileA((WithSeparator(path) + kOwnerLockName).c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (owner == INVALID_HANDLE_VALUE) return false;
  CloseHandle(owner);
  return true;
}

bool ChangeFolder(const std::string& path) {
  if (SetCurrentDirectoryA(path.c_str()) != 0) return true;
  g_lastError = GetLastError();
  return false;
}

void RemoveFolderTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string LastSystemErrorText() { return SystemMessage(g_lastError); }

void ChangeFolderFromHandler(const char* path) { (void)SetCurrentDirectoryA(path); }

void RemoveFileFromHandler(const char* path) { (void)DeleteFileA(path); }

void RemoveEntryFromHandler(const char* path) {
  if (DeleteFileA(path) == 0) (void)RemoveDirectoryA(path);
}

void RemoveFolderFromHandler(const char* path) { (void)RemoveDirectoryA(path); }
