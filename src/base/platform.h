// Everything the library needs from its operating system, in one place: the
// warning shown to the user, files as byte streams, the locked track files,
// the log opened for reading, the output replaced only when whole, and file
// removal. One implementation per system (platform_posix.cpp,
// platform_windows.cpp), with the output's system-free steps in output_file.cpp;
// no other file of the library calls the system.
// Results are byte counts and plain outcomes, never a system error number.
#ifndef ZELQMIDI_BASE_PLATFORM_H
#define ZELQMIDI_BASE_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <memory>

using WarningHandler = void (*)(const char* title, const char* text);

// Shows a blocking warning and returns once the user has seen it: the host's
// handler when one is installed, otherwise the system's own notice (standard
// error on POSIX, a message box on Windows).
void ShowWarning(const char* title, const char* text);

// Installs the host's handler; nullptr restores the system's notice.
void InstallWarningHandler(WarningHandler handler);

// Removes a file by name; the outcome is not reported (a missing file is
// fine). Never removes a directory.
void RemoveFile(const char* name);

// An open file of the system, closed when the handle goes. Every transfer
// retries when interrupted and reports only whether it moved every byte.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // A handle moves; the one it leaves is closed, so nothing is closed twice.
  FileHandle(FileHandle&& other) noexcept : m_nNative(other.m_nNative) { other.m_nNative = kClosed; }
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      (void)Close();
      m_nNative = other.m_nNative;
      other.m_nNative = kClosed;
    }
    return *this;
  }
  ~FileHandle() { (void)Close(); }

  bool IsOpen() const { return m_nNative != kClosed; }
  // Reads up to `count` bytes at the current position: the number read,
  // 0 at the end of the file, -1 on a read error.
  std::int64_t ReadSome(void* out, std::size_t count);
  // Writes all `count` bytes at the current position; false on any failure.
  bool WriteAll(const void* data, std::size_t count);
  // Positioned transfers: they neither use nor move the current position.
  bool WriteAllAt(const void* data, std::size_t count, std::int64_t offset);
  // Reads exactly `count` bytes at `offset`; false on a short read or an error.
  bool ReadAllAt(void* out, std::size_t count, std::int64_t offset);
  // True when `name` names this open file (also through another link).
  bool IsNamedBy(const char* name) const;
  // Closes; false when the system reported a failure on closing.
  bool Close();

  // For the implementation only: the system's descriptor or handle.
  static constexpr std::intptr_t kClosed = -1;
  explicit FileHandle(std::intptr_t native) : m_nNative(native) {}
  std::intptr_t Native() const { return m_nNative; }

 private:
  std::intptr_t m_nNative = kClosed;
};

// Opens a temporary track file for reading and writing: created when absent,
// never truncated, never through a symbolic link, only a regular file, and
// held exclusively (a second process, or a second open here, is refused at
// once instead of waiting). An invalid handle when any of that fails.
FileHandle OpenTrackFile(const char* name);

// Removes a track file left behind by name, unless another process holds it
// (a recording of that process is running in the same directory).
void RemoveTrackFileIfFree(const char* name);

// Opens a log for reading only, never creating it and not keeping other
// programs out; an invalid handle when it is missing, unreadable or a directory.
FileHandle OpenLogFile(const char* name);

// Flushes a file's bytes through to the disk; false when the system reports
// a failure.
bool SyncToDisk(FileHandle& file);

// Renames `from` over `to` in one step, replacing a file of that name;
// false when the system refuses.
bool RenameOver(const char* from, const char* to);

// The size of an open file in bytes; -1 when the system cannot tell.
std::int64_t SizeOfFile(FileHandle& file);

// Cuts or extends an open file to `size` bytes; false when the system refuses.
bool ResizeFile(FileHandle& file, std::int64_t size);

// An output that replaces what stood at its name only when it is whole.
// Where the name is a regular file or nothing yet, the bytes go to a
// temporary file in the same folder that Commit renames over the name (a
// symbolic link is followed and its target replaced, so the link stays a
// link; an existing file keeps its permissions). Any other kind of name (a
// device, a FIFO with a reader) is written in place and never removed. An
// output neither committed nor in place removes its temporary file when it
// goes, so a failure leaves an older file of that name untouched.
// A writable file in a folder that takes no new file (read-only, or out of
// room for one more name) is rewritten in place, and the old bytes that each
// write covers are kept first: a failure puts them back over the new ones
// and cuts the file to its old size, so it holds its old content whole
// again (those bytes go where the old ones stood, and need no new room).
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  // False when the name cannot be written: a directory, a missing or
  // read-only folder, a name the system refuses, a FIFO without a reader.
  bool Open(const char* name);
  // False on any failure, after which nothing more is written.
  bool WriteAll(const void* data, std::size_t count);
  // Flushes the bytes to the disk and puts the file in place; false when
  // anything failed, and then the name still holds what it held before.
  bool Commit();
  // Drops a file not yet committed; an output written in place stays as it is.
  void Discard();

 private:
  // The rewrite of an existing file (see above): its old size, and its old
  // bytes up to where the new ones reach.
  bool StartRewrite(FileHandle file);
  bool KeepOldBytes(std::size_t count);
  void RestoreOldContent();

  FileHandle m_file;
  bool m_bInPlace = false;
  bool m_bRewrite = false;
  bool m_bFailed = false;
  std::int64_t m_nOldSize = 0;
  std::int64_t m_nWritten = 0;
  std::unique_ptr<char[]> m_pOldBytes;  // the first m_nKept bytes of the old content
  std::size_t m_nKept = 0;
  std::size_t m_nKeptRoom = 0;
  char m_chFinalName[4096] = {};  // the name replaced by Commit (a link's target)
  char m_chTempName[4096] = {};   // empty when none is open
};

#endif
