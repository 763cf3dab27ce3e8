// An open file of the command: a log or a take to read, a private copy to
// write. It closes itself; standard input is borrowed and never closed.
// Errors are the system's error numbers (errno values), which the caller
// turns into words. One implementation per system (files_posix.cpp,
// files_windows.cpp).
#ifndef ZELQMIDI_TOOLS_SYSTEM_SYSTEM_FILE_H
#define ZELQMIDI_TOOLS_SYSTEM_SYSTEM_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/zelqmidi/system/file_kinds.h"
#include "tools/zelqmidi/system/retry.h"

// Says, after a signal cut a wait short, whether to give up waiting.
using StopQuery = std::function<bool()>;

// What stands behind an open file or a name.
struct FileFacts {
  FileKind kind = FileKind::kMissing;
  std::uint64_t sizeBytes = 0;  // of a regular file
};

class SystemFile {
 public:
  static constexpr std::int64_t kFailed = -1;   // error() says why
  static constexpr std::int64_t kStopped = -2;  // a signal cut the wait short and `stop` said to end it

  SystemFile() = default;
  ~SystemFile();
  SystemFile(SystemFile&& other) noexcept;
  SystemFile& operator=(SystemFile&& other) noexcept;
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;

  static SystemFile StandardInput();
  // Opens `path` for reading, in binary. A FIFO waits here for its writer;
  // when a signal cuts the wait short and `stop` says so, the file stays
  // closed and stopped() is true.
  static SystemFile OpenForReading(const std::string& path, const StopQuery& stop = {});
  // A new file that only this user may read (0600), for writing; refused
  // where anything stands already.
  static SystemFile CreatePrivate(const std::string& path);

  bool IsOpen() const { return m_nDescriptor >= 0; }
  bool stopped() const { return m_bStopped; }
  // The error of the last call that failed, opening included.
  int error() const { return m_nError; }

  // Waits for bytes: the number read (at most `size`), 0 at the end,
  // kFailed, or kStopped when a signal cut the wait short and `stop` said to
  // end it (a signal without `stop` repeats the read).
  std::int64_t ReadSome(void* buffer, std::size_t size, const StopQuery& stop = {});
  // Reads up to `size` bytes at `offset` without moving the file's position:
  // fewer only at the end of the file; kFailed on an error.
  std::int64_t ReadAt(void* buffer, std::size_t size, std::uint64_t offset);
  // Writes all of it; false on the first failure.
  bool WriteAll(const void* data, std::size_t size);
  bool Facts(FileFacts& facts);
  // Closes now; false when the system reports a failure (a write that did
  // not reach the disk). Standard input stays open.
  bool Close();

  // A name that reaches this open file again (/proc/self/fd/N), for a
  // library that opens files by name; empty where the system has none.
  std::string NameOfOpenFile() const;

 private:
  explicit SystemFile(int descriptor, bool owned) : m_nDescriptor(descriptor), m_bOwned(owned) {}
  // What a whole read came to: its bytes, or kFailed with the error kept.
  std::int64_t BytesRead(const Transfer& read);
  // A whole write: true, or false with the error kept (EIO when it moved nothing).
  bool WroteWhole(const Transfer& written, std::size_t size);

  int m_nDescriptor = -1;
  bool m_bOwned = false;
  bool m_bStopped = false;
  int m_nError = 0;
};

// The process may read the file at `path`; else false with `error`.
bool MayRead(const std::string& path, int& error);

enum class StandardStream { kInput, kOutput, kError };

// The stream is a terminal (someone types or watches), not a file or pipe.
bool IsTerminal(StandardStream stream);

#endif
