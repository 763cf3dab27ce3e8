// The platform layer on Windows: the only file of the library that calls the
// operating system there. Names are the host's char strings and go to the
// ANSI functions (CreateFileA and friends), so they mean what they mean in the
// host's code page. Handles carry no text mode: every byte is moved as it is.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <utility>

#include "base/platform.h"

namespace {
WarningHandler g_warningHandler = nullptr;

constexpr int kTempNameAttempts = 100;
constexpr DWORD kMostBytesPerCall = 1u << 30;  // one ReadFile or WriteFile moves at most this
// Track files: no other open may read or write them, in this process or
// another; only removal is shared, so the owner can remove a track file by
// name while it still holds it.
constexpr DWORD kTrackShareMode = FILE_SHARE_DELETE;
constexpr DWORD kShareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A failed write leaves its cause in errno, as a POSIX write does, so that a
// caller can tell a full disk from other failures.
bool FailedWrite() {
  const DWORD error = GetLastError();
  errno = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
  return false;
}

HANDLE Handle(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.Native()); }
FileHandle Adopt(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return FileHandle();
  return FileHandle(reinterpret_cast<std::intptr_t>(handle));
}

DWORD ChunkOf(std::size_t count) { return count > kMostBytesPerCall ? kMostBytesPerCall : static_cast<DWORD>(count); }

OVERLAPPED AtOffset(std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return at;
}

// A positioned transfer on a handle opened for plain (not overlapped) I/O
// still moves the handle's position; these keep it where it was.
bool CurrentPosition(HANDLE handle, LARGE_INTEGER& position) {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(handle, zero, &position, FILE_CURRENT) != 0;
}
void RestorePosition(HANDLE handle, const LARGE_INTEGER& position) {
  (void)SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
}

bool IsPlainDiskFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0 &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool SameFile(HANDLE first, HANDLE second) {
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  return GetFileInformationByHandle(first, &a) != 0 && GetFileInformationByHandle(second, &b) != 0 &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Opens what stands at `name` only to look at it: no data access, so no
// share mode of another open stands in the way; links are followed.
HANDLE OpenToInspect(const char* name) {
  return CreateFileA(name, FILE_READ_ATTRIBUTES, kShareEverything, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

bool CopyName(char (&out)[4096], const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= sizeof out) return false;
  std::memcpy(out, name, length + 1);
  return true;
}

// The length of the folder part of a name, its last separator ("\", "/", or
// the ":" of a drive) included; 0 for a name in the working directory. Walks
// by characters, so the trail byte of a double-byte character (0x5C in
// code page 932) is never taken for a backslash.
std::size_t FolderLength(const char* name) {
  std::size_t folder = 0;
  for (std::size_t at = 0; name[at] != '\0'; ++at) {
    const char c = name[at];
    if (c == '\\' || c == '/' || c == ':') {
      folder = at + 1;
    } else if (IsDBCSLeadByte(static_cast<BYTE>(c)) && name[at + 1] != '\0') {
      ++at;
    }
  }
  return folder;
}

// True when the last part of `name` is longer than a file system takes (255
// UTF-16 units on NTFS and FAT), counted in the host's code page. Such a name
// cannot be created; finding that out only at the rename would be too late.
bool LeafTooLong(const char* name) {
  constexpr int kLongestLeaf = 255;
  const char* leaf = name + FolderLength(name);
  const int units = MultiByteToWideChar(CP_ACP, 0, leaf, -1, nullptr, 0);  // with the terminating zero
  return units == 0 || units - 1 > kLongestLeaf;
}

// A fresh file beside `finalName`, created only where no file stands, so
// nothing that is there is ever opened.
HANDLE CreateTempFile(const char* finalName, char (&tempName)[4096]) {
  const std::size_t folder = FolderLength(finalName);
  static unsigned s_nCounter = 0;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, ".zelqmidi-%lu-%u-%llx.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                  ++s_nCounter, static_cast<unsigned long long>(GetTickCount64() & 0xFFFFFFull));
    const std::size_t leafLength = std::strlen(leaf);
    if (folder + leafLength >= sizeof tempName) break;
    std::memcpy(tempName, finalName, folder);
    std::memcpy(tempName + folder, leaf, leafLength + 1);
    const HANDLE handle = CreateFileA(tempName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      tempName[0] = '\0';
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  tempName[0] = '\0';
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// The name a link finally leads to, so that the link itself stays a link.
bool FollowLinks(HANDLE opened, const char* name, char (&out)[4096]) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(opened, &info) == 0) return false;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    // Not a link (the open followed none): the name as given.
    const HANDLE link = CreateFileA(name, FILE_READ_ATTRIBUTES, kShareEverything, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION own{};
    const bool isLink = link != INVALID_HANDLE_VALUE && GetFileInformationByHandle(link, &own) != 0 &&
                        (own.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (link != INVALID_HANDLE_VALUE) CloseHandle(link);
    if (!isLink) return CopyName(out, name);
  }
  const DWORD length = GetFinalPathNameByHandleA(opened, out, sizeof out, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return length > 0 && length < sizeof out;
}
}  // namespace

void ShowWarning(const char* title, const char* text) {
  if (g_warningHandler != nullptr) {
    g_warningHandler(title, text);
    return;
  }
  // Owned by no window; returns once the user has pressed OK.
  (void)MessageBoxA(nullptr, text, title, MB_OK | MB_ICONWARNING);
}

void InstallWarningHandler(WarningHandler handler) { g_warningHandler = handler; }

void RemoveFile(const char* name) {
  // DeleteFileA never removes a directory; its result is not examined.
  (void)DeleteFileA(name);
}

std::int64_t FileHandle::ReadSome(void* out, std::size_t count) {
  if (!IsOpen()) return -1;
  DWORD got = 0;
  if (ReadFile(Handle(*this), out, ChunkOf(count), &got, nullptr) == 0) {
    // A pipe whose writer has gone has simply ended.
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<std::int64_t>(got);
}

bool FileHandle::WriteAll(const void* data, std::size_t count) {
  if (!IsOpen()) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    DWORD written = 0;
    if (WriteFile(Handle(*this), bytes, ChunkOf(count), &written, nullptr) == 0 || written == 0) return FailedWrite();
    bytes += written;
    count -= written;
  }
  return true;
}

bool FileHandle::WriteAllAt(const void* data, std::size_t count, std::int64_t offset) {
  if (!IsOpen()) return false;
  const HANDLE handle = Handle(*this);
  LARGE_INTEGER position{};
  if (!CurrentPosition(handle, position)) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  bool written = true;
  while (count > 0) {
    OVERLAPPED at = AtOffset(offset);
    DWORD done = 0;
    if (WriteFile(handle, bytes, ChunkOf(count), &done, &at) == 0 || done == 0) {
      written = FailedWrite();
      break;
    }
    bytes += done;
    count -= done;
    offset += done;
  }
  RestorePosition(handle, position);
  return written;
}

bool FileHandle::ReadAllAt(void* out, std::size_t count, std::int64_t offset) {
  if (!IsOpen()) return false;
  const HANDLE handle = Handle(*this);
  LARGE_INTEGER position{};
  if (!CurrentPosition(handle, position)) return false;
  auto* bytes = static_cast<std::uint8_t*>(out);
  bool read = true;
  while (count > 0) {
    OVERLAPPED at = AtOffset(offset);
    DWORD done = 0;
    // Reading at or past the end fails with ERROR_HANDLE_EOF or gives 0 bytes: short either way.
    if (ReadFile(handle, bytes, ChunkOf(count), &done, &at) == 0 || done == 0) {
      read = false;
      break;
    }
    bytes += done;
    count -= done;
    offset += done;
  }
  RestorePosition(handle, position);
  return read;
}

bool FileHandle::IsNamedBy(const char* name) const {
  if (!IsOpen() || name == nullptr) return false;
  const HANDLE named = OpenToInspect(name);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = SameFile(Handle(*this), named);
  CloseHandle(named);
  return same;
}

bool FileHandle::Close() {
  if (!IsOpen()) return true;
  const HANDLE handle = Handle(*this);
  m_nNative = kClosed;
  return CloseHandle(handle) != 0;
}

FileHandle OpenTrackFile(const char* name) {
  // The reparse point itself is opened, never what it leads to, and refused
  // below: the file is removed and rewritten at will.
  FileHandle file = Adopt(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, kTrackShareMode, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // Only a plain file on a disk can hold a track; a device (NUL, COM1) or a
  // pipe would lose it. A directory does not open without backup semantics.
  if (!file.IsOpen() || !IsPlainDiskFile(Handle(file))) return FileHandle();
  return file;
}

void RemoveTrackFileIfFree(const char* name) {
  // Free when it opens with the track files' own share mode: then no other
  // recording holds it, and none can take it before it is gone.
  const HANDLE held = CreateFileA(name, GENERIC_READ, kTrackShareMode, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    // Missing, or held by another process: nothing to remove. Any other
    // refusal (no read access) holds no recording either.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_SHARING_VIOLATION) {
      RemoveFile(name);
    }
    return;
  }
  RemoveFile(name);
  CloseHandle(held);
}

FileHandle OpenLogFile(const char* name) {
  if (name == nullptr) return FileHandle();
  // Others may go on reading, writing, even removing the log meanwhile. A
  // directory does not open without backup semantics, so it is refused here.
  FileHandle file = Adopt(CreateFileA(name, GENERIC_READ, kShareEverything, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsOpen()) return FileHandle();
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(Handle(file)) == FILE_TYPE_DISK && (GetFileInformationByHandle(Handle(file), &info) == 0 ||
                                                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
    return FileHandle();
  }
  return file;
}

bool OutputFile::Open(const char* name) {
  Discard();
  if (name == nullptr || *name == '\0') return false;
  const std::size_t length = std::strlen(name);
  if (name[length - 1] == '\\' || name[length - 1] == '/') return false;  // a folder's name, whatever stands there

  const HANDLE existing = OpenToInspect(name);
  const bool exists = existing != INVALID_HANDLE_VALUE;
  if (!exists) {
    // Nothing there yet; a missing folder, or a name the system refuses, fails below.
    if (GetLastError() != ERROR_FILE_NOT_FOUND || LeafTooLong(name) || !CopyName(m_chFinalName, name)) return false;
  } else {
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = GetFileType(existing);
    const bool known = GetFileInformationByHandle(existing, &info) != 0;
    const bool followed = type == FILE_TYPE_DISK && known && FollowLinks(existing, name, m_chFinalName);
    CloseHandle(existing);
    if (type != FILE_TYPE_DISK) {
      // A device (NUL, a serial port) or a pipe is written in place.
      m_file = Adopt(CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
      m_bInPlace = m_file.IsOpen();
      return m_bInPlace;
    }
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !followed) return false;
    // A read-only file may not be replaced, as opening it for writing would be refused.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
  }

  const HANDLE temp = CreateTempFile(m_chFinalName, m_chTempName);
  if (temp == INVALID_HANDLE_VALUE) {
    // A folder that takes no new file (read-only, or a full disk) still lets
    // a writable file in it be rewritten in place, its old bytes kept until
    // the new ones are whole.
    const DWORD why = GetLastError();
    if (!exists || (why != ERROR_ACCESS_DENIED && why != ERROR_DISK_FULL && why != ERROR_HANDLE_DISK_FULL)) {
      return false;
    }
    FileHandle inPlace = Adopt(CreateFileA(m_chFinalName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return inPlace.IsOpen() && StartRewrite(std::move(inPlace));
  }
  m_file = Adopt(temp);
  return true;
}

bool SyncToDisk(FileHandle& file) { return file.IsOpen() && (FlushFileBuffers(Handle(file)) != 0 || FailedWrite()); }

bool RenameOver(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::int64_t SizeOfFile(FileHandle& file) {
  LARGE_INTEGER size{};
  if (!file.IsOpen() || GetFileSizeEx(Handle(file), &size) == 0) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

bool ResizeFile(FileHandle& file, std::int64_t size) {
  if (!file.IsOpen()) return false;
  LARGE_INTEGER end{};
  end.QuadPart = size;
  return SetFilePointerEx(Handle(file), end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(Handle(file)) != 0;
}
