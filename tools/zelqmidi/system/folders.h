// The command's folders in the terms of each system: the working directory
// and the way back to it, the temporary folder and the private folders made
// in it, paths joined and made absolute, and the removals a signal handler
// may make. One implementation per system (folders_posix.cpp,
// folders_windows.cpp); the private working directory built on them is
// common/work_directory.h.
#ifndef ZELQMIDI_TOOLS_SYSTEM_FOLDERS_H
#define ZELQMIDI_TOOLS_SYSTEM_FOLDERS_H

#include <cstdint>
#include <string>

// The working directory, absolute; empty when the system cannot tell
// (LastSystemErrorText() says why).
std::string CurrentFolder();

// The user's path made absolute against the working directory, without
// resolving links; an empty result when the working directory is unknown.
std::string MakeAbsolute(const std::string& userPath);

// `name` as seen from `folder`: an absolute name stays as it is.
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder the private directories are made in ($TMPDIR, or /tmp when it
// is unset, empty or names no folder; the system's temporary folder on
// Windows), made absolute the first time it is asked for.
std::string TemporaryFolder();

// The $TMPDIR that TemporaryFolder() passed over because it names no folder;
// empty when none was.
std::string RefusedTemporaryFolder();

// "the temporary folder /tmp", with " ($TMPDIR)" where $TMPDIR named it.
std::string TemporaryFolderText();

// "the temporary folder /tmp is full"
std::string FullTemporaryFolderText();

// A new folder "zelqmidi.*" in the temporary folder that only this user may
// enter; false with `error` a message naming the folder and why.
bool CreatePrivateFolder(std::string& path, std::string& error);

// Prepares in the new private folder `inside` the way back to `previous`
// that ReachFromInside takes: a link, where the system makes them freely.
// The entry's name (removed with the folder), or empty when it made none.
std::string PrepareWayBack(const std::string& inside, const std::string& previous);

// From inside the private folder `inside`, the name that reaches the file
// `userPath` named from `previous`, spelt so that the library's rule for the
// output name (the first ".log" becomes ".mid") sees only what the user
// typed, and the output lands beside the log. An absolute path stays.
std::string ReachFromInside(const std::string& inside, const std::string& previous, const std::string& userPath);

// The working directory as it is now, to come back to even when its name has
// moved meanwhile.
class FolderMark {
 public:
  FolderMark() = default;
  ~FolderMark();
  FolderMark(const FolderMark&) = delete;
  FolderMark& operator=(const FolderMark&) = delete;

  bool Take();  // false: LastSystemErrorText() says why
  // Back to the marked folder, else to `fallbackPath`.
  void ReturnTo(const std::string& fallbackPath) const;

 private:
  int m_nDescriptor = -1;
};

// The lock file a process holds in each of its private folders while it
// lives, so that a later run can tell a folder whose owner was killed at once.
constexpr const char* kOwnerLockName = "owner";

class OwnerLock {
 public:
  OwnerLock() = default;
  ~OwnerLock();
  OwnerLock(const OwnerLock&) = delete;
  OwnerLock& operator=(const OwnerLock&) = delete;

  // Makes and holds the lock in `folder`; false when it cannot (the folder
  // is then never taken for one left behind).
  bool Take(const std::string& folder);
  // Removes the folder and everything in it, and lets the lock go in the
  // order the system needs: where a held file cannot be removed (Windows)
  // first, elsewhere last, so no other run takes the folder for one left
  // behind meanwhile.
  void RemoveFolderAndRelease(const std::string& folder);

 private:
  std::intptr_t m_nHandle = -1;
};

// The folder at `path` is this user's and its owner lock is free: the
// process that made it is gone.
bool IsLeftBehind(const std::string& path);

bool ChangeFolder(const std::string& path);  // false: LastSystemErrorText() says why

// Removes the folder and everything in it; links themselves, never what they
// reach.
void RemoveFolderTree(const std::string& path);

// Why the last call above failed, in the system's words.
std::string LastSystemErrorText();

// For a signal handler that ends the process right after: only calls it may
// make, on names prepared in advance.
void ChangeFolderFromHandler(const char* path);
void RemoveFileFromHandler(const char* path);
// An entry that is no file is removed as an empty folder.
void RemoveEntryFromHandler(const char* path);
void RemoveFolderFromHandler(const char* path);

#endif
