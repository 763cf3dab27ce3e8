/*
 * Builds the command's paths and keeps its private folders with POSIX calls. TemporaryFolder()
 * decides once where they go and sets the two globals behind the messages, so the functions that
 * read those call it first. CreatePrivateFolder makes a folder there, OwnerLock::Take puts a
 * locked file in it, and PrepareWayBack adds the link that ReachFromInside looks for. IsLeftBehind
 * tries that same lock from another run. Failing calls leave their reason in errno, so
 * LastSystemErrorText() has to be asked before anything else changes it.
 */
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/zelqmidi/system/folders.h"

namespace {

constexpr const char* kFolderPattern = "zelqmidi.XXXXXX";
constexpr const char* kCallerLink = "caller";  // the link back to the previous working directory

}  // namespace

std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only a buffer too small is worth another try, with twice the room (4096, then 8192). Any
    // other failure gives an empty result and leaves errno for the caller.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  // The root already ends in its slash: "/" and "a.log" give "/a.log", not "//a.log".
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string MakeAbsolute(const std::string& userPath) {
  if (!userPath.empty() && userPath[0] == '/') return userPath;
  const std::string current = CurrentFolder();
  return current.empty() ? std::string() : JoinPath(current, userPath);
}

namespace {
std::string g_refusedTemporaryFolder;
bool g_temporaryFolderFromTmpdir = false;
}  // namespace

std::string TemporaryFolder() {
  // Runs on the first call only, so later changes to $TMPDIR have no effect. A relative $TMPDIR
  // counts from the working directory of that moment: "tmp" asked for in /home/u stays /home/u/tmp
  // after a change of folder.
  static const std::string folder = [] {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir == nullptr || *tmpdir == '\0') return std::string("/tmp");
    // A $TMPDIR that names no folder would fail every command.
    std::error_code error;
    if (!std::filesystem::is_directory(tmpdir, error)) {
      g_refusedTemporaryFolder = tmpdir;
      return std::string("/tmp");
    }
    g_temporaryFolderFromTmpdir = true;
    return MakeAbsolute(tmpdir);
  }();
  return folder;
}

std::string RefusedTemporaryFolder() {
  // Called for its effect: it fills g_refusedTemporaryFolder if nothing has asked for the folder
  // yet.
  TemporaryFolder();
  return g_refusedTemporaryFolder;
}

std::string TemporaryFolderText() {
  // Fetched in a statement of its own, because this call sets the flag read in the next one.
  const std::string folder = TemporaryFolder();
  return "the temporary folder " + folder + (g_temporaryFolderFromTmpdir ? " ($TMPDIR)" : "");
}

std::string FullTemporaryFolderText() { return TemporaryFolderText() + " is full"; }

bool CreatePrivateFolder(std::string& path, std::string& error) {
  const std::string base = TemporaryFolder();
  const std::string pattern = base + "/" + kFolderPattern;
  // mkdtemp writes the name it chose over the six X's, so it needs a writable copy with its own
  // ending null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    error = errno == ENOSPC || errno == EDQUOT
                ? FullTemporaryFolderText()
                : "cannot create a private working directory in " + base + ": " + std::strerror(errno);
    return false;
  }
  path = name.data();
  return true;
}

std::string PrepareWayBack(const std::string& inside, const std::string& previous) {
  // Without the link ReachFromInside falls back to absolute paths, which still work.
  if (symlink(previous.c_str(), (inside + "/" + kCallerLink).c_str()) != 0) return {};
  return kCallerLink;
}

std::string ReachFromInside(const std::string& inside, const std::string& previous, const std::string& userPath) {
  if (!userPath.empty() && userPath[0] == '/') return userPath;
  // The link's name holds no ".log"; the previous folder's own name might.
  std::error_code error;
  // "take.log" becomes "caller/take.log", which holds only while the working directory is
  // `inside`. When the link is missing or cannot be examined, "/home/u/take.log" is built from
  // `previous` instead.
  if (std::filesystem::is_symlink(inside + "/" + kCallerLink, error)) return std::string(kCallerLink) + "/" + userPath;
  return previous + "/" + userPath;
}

FolderMark::~FolderMark() {
  if (m_nDescriptor >= 0) close(m_nDescriptor);
}

bool FolderMark::Take() {
  m_nDescriptor = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return m_nDescriptor >= 0;
}

void FolderMark::ReturnTo(const std::string& fallbackPath) const {
  if (m_nDescriptor < 0 || fchdir(m_nDescriptor) != 0) (void)chdir(fallbackPath.c_str());
}

OwnerLock::~OwnerLock() {
  if (m_nHandle >= 0) close(static_cast<int>(m_nHandle));
}

// Locks a new file and only then gives it its name, so that a run that
// looks for left folders never finds an owner file unlocked while its
// process lives. The descriptor is not inherited by programs run later.
bool OwnerLock::Take(const std::string& folder) {
  const std::string unnamed = folder + "/" + kOwnerLockName + ".new";
  const int fd = open(unnamed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The lock belongs to the open file and not to its name, so it survives the rename and the final
  // name appears already locked.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(unnamed.c_str(), (folder + "/" + kOwnerLockName).c_str()) != 0) {
    close(fd);
    unlink(unnamed.c_str());
    return false;
  }
  m_nHandle = fd;
  return true;
}

void OwnerLock::RemoveFolderAndRelease(const std::string& folder) {
  RemoveFolderTree(folder);
  if (m_nHandle >= 0) close(static_cast<int>(m_nHandle));
  m_nHandle = -1;
}

bool IsLeftBehind(const std::string& path) {
  struct stat folder {};
  // lstat does not follow links, so a link to a folder is refused, as is a folder of another user.
  if (lstat(path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != geteuid()) return false;
  // O_NOFOLLOW refuses a link in the owner file's place, and O_NONBLOCK keeps the open from
  // waiting on a pipe. A folder without an owner file does not count as left behind, which covers
  // one whose Take() has not finished.
  const int fd = open((path + "/" + kOwnerLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat owner {};
  const bool gone = fstat(fd, &owner) == 0 && S_ISREG(owner.st_mode) && owner.st_uid == geteuid() &&
                    flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Closing also gives back the lock if it was won, so the answer describes that moment only.
  close(fd);
  return gone;
}

bool ChangeFolder(const std::string& path) { return chdir(path.c_str()) == 0; }

void RemoveFolderTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string LastSystemErrorText() { return std::strerror(errno); }

void ChangeFolderFromHandler(const char* path) { (void)chdir(path); }

void RemoveFileFromHandler(const char* path) { (void)unlink(path); }

void RemoveEntryFromHandler(const char* path) {
  // unlink fails on a folder, and rmdir then removes it only if it is empty.
  if (unlink(path) != 0) (void)rmdir(path);
}

void RemoveFolderFromHandler(const char* path) { (void)rmdir(path); }
