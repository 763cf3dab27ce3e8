// What the command needs to know about the names it reads and writes, in
// the terms of each system: what stands at a name, whether it may be
// written, whether it is standard output, and files created only where
// nothing stands yet. One implementation per system (files_posix.cpp,
// files_windows.cpp).
#ifndef ZELQMIDI_TOOLS_SYSTEM_FILE_KINDS_H
#define ZELQMIDI_TOOLS_SYSTEM_FILE_KINDS_H

#include <cstddef>
#include <cstdio>
#include <string>

enum class FileKind {
  kMissing,  // nothing there yet (also when a folder on the way is missing)
  kRegular,
  kDirectory,
  kFifo,
  kCharacterDevice,  // a terminal, /dev/null, a private copy of /dev/full
  kBlockDevice,
  kSocket,
  kUnreachable,  // the system refused to tell: `error` holds why
};

// Follows symbolic links, so a link counts as its target.
FileKind KindOfFile(const std::string& path, int& error);

// A key that two names of one existing file share, whatever link or
// spelling reaches it; false when nothing stands at `path`.
bool ExistingFileKey(const std::string& path, std::string& key);

// The key of the regular file standard input reads (one fed in by
// redirection, which an output could overwrite); false for a pipe, a
// terminal or a device.
bool StandardInputFileKey(std::string& key);

// The process may write the file, or create files in the folder.
bool MayWrite(const std::string& path);

// `path` reaches the file that standard output is.
bool NamesStandardOutput(const std::string& path);

// Writes all of `data` to standard output; false, with `error`, when it fails.
bool WriteStandardOutput(const void* data, std::size_t size, int& error);

// Makes `path` reach the file `target`: a symbolic link where the system
// makes them freely, else a copy. False when it cannot.
bool LinkOrCopy(const std::string& target, const std::string& path);

// A new file for writing, created only where nothing stands: null when it
// cannot be (`taken` says that something stood there).
std::FILE* CreateNewFile(const std::string& path, bool& taken);

// Flushes a file from CreateNewFile to the disk and closes it; false when
// anything failed.
bool SyncAndClose(std::FILE* file);

#endif
