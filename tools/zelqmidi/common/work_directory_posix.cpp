#include "tools/zelqmidi/common/work_directory.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/zelqmidi/system/stop_signals.h"

namespace {

constexpr const char* kCallerLink = "caller";  // the link back to the previous working directory
constexpr const char* kDirectoryPattern = "zelqmidi.XXXXXX";

// What a signal handler may remove: the private directories and the names
// that can lie in them, prepared in advance because a handler must not
// allocate. A process has at most a kept directory and one entered for a
// picture at once.
constexpr const char* kKnownEntries[] = {"_$out0_.dim", "_$out1_.dim", kCallerLink, kOwnerLockName};
constexpr std::size_t kKnownEntryCount = std::size(kKnownEntries);
constexpr int kSignalSlots = 4;
constexpr std::size_t kStagedRoom = 8;  // the command's own entries (Stage)

// Fixed arrays hold complete, terminated paths, so the handler only passes ready pointers to
// system calls. The contents count only while `used` is nonzero.
struct SignalSlot {
  char path[PATH_MAX];
  char entries[kKnownEntryCount][PATH_MAX];
  char staged[kStagedRoom][PATH_MAX];
  volatile sig_atomic_t stagedCount;
  volatile sig_atomic_t used;
};
SignalSlot g_signalSlots[kSignalSlots];
WorkDirectory* g_current = nullptr;  // the one this process is inside

// The copy includes the terminator, so the longest text that fits is PATH_MAX - 1 characters; a
// longer one is refused, not cut, since a shortened path would name something else.
bool CopyForSignal(char* target, const std::string& text) {
  if (text.size() >= PATH_MAX) return false;
  std::memcpy(target, text.c_str(), text.size() + 1);
  return true;
}

// The slot that holds `path` for the signal handler, -1 when none is free
// (the directory is then left to the normal removal).
int RegisterForSignal(const std::string& path) {
  SetForcedStopCleanup(RemoveEnteredWorkDirectoryFromSignal);
  for (int slot = 0; slot < kSignalSlots; ++slot) {
    SignalSlot& entry = g_signalSlots[slot];
    if (entry.used) continue;
    if (!CopyForSignal(entry.path, path)) return -1;
    for (std::size_t i = 0; i < kKnownEntryCount; ++i) {
      if (!CopyForSignal(entry.entries[i], path + "/" + kKnownEntries[i])) return -1;
    }
    entry.stagedCount = 0;
    entry.used = 1;
    return slot;
  }
  return -1;
}

// Locks a new file and only then gives it its name, so that a run that
// looks for left directories never finds an owner file unlocked while its
// process lives. -1 when it cannot (the directory is then never taken for
// one left behind). The descriptor is not inherited by programs run later.
int LockOwner(const std::string& path) {
  const std::string unnamed = path + "/" + kOwnerLockName + ".new";
  const int fd = ::open(unnamed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(unnamed.c_str(), (path + "/" + kOwnerLockName).c_str()) != 0) {
    ::close(fd);
    ::unlink(unnamed.c_str());
    return -1;
  }
  return fd;
}

// Doubles the buffer while the path does not fit. Any other failure gives an empty string, with
// the reason left in errno for Create to report.
std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string MakeAbsolute(const std::string& userPath) {
  if (!userPath.empty() && userPath[0] == '/') return userPath;
  std::string current = CurrentDirectory();
  if (current.empty()) return {};
  return current == "/" ? "/" + userPath : current + "/" + userPath;
}

std::string TemporaryFolder() {
  // Worked out once, at the first call, so a relative TMPDIR keeps the meaning it had in the
  // working directory of that moment, even after GoIn.
  static const std::string folder = [] {
    const char* tmpdir = std::getenv("TMPDIR");
    return (tmpdir != nullptr && *tmpdir != '\0') ? MakeAbsolute(tmpdir) : std::string("/tmp");
  }();
  return folder;
}

std::string FullTemporaryFolderText() { return "the temporary folder " + TemporaryFolder() + " ($TMPDIR) is full"; }

bool IsLeftBehind(const std::string& path) {
  struct stat folder {};
  if (::lstat(path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid()) return false;
  const int fd = ::open((path + "/" + kOwnerLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat owner {};
  const bool gone = ::fstat(fd, &owner) == 0 && S_ISREG(owner.st_mode) && owner.st_uid == ::geteuid() &&
                    ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return gone;
}

std::unique_ptr<WorkDirectory> WorkDirectory::Create(std::string& error) {
  RecoverLeftWorkDirectories();
  std::string previousPath = CurrentDirectory();
  if (previousPath.empty()) {
    error = std::string("cannot tell the working directory: ") + std::strerror(errno);
    return nullptr;
  }
  std::string base = TemporaryFolder();
  std::string pattern = base + "/" + kDirectoryPattern;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    error = errno == ENOSPC || errno == EDQUOT
                ? FullTemporaryFolderText()
                : "cannot create a private working directory in " + base + ": " + std::strerror(errno);
    return nullptr;
  }
  std::string path = name.data();
  // Without the link Reach() falls back to absolute paths, which still work.
  (void)symlink(previousPath.c_str(), (path + "/" + kCallerLink).c_str());
  int previousDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (previousDirectory < 0) {
    error = "cannot enter a private working directory in " + base + ": " + std::strerror(errno);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    return nullptr;
  }
  const int slot = RegisterForSignal(path);
  const int ownerLock = LockOwner(path);
  std::unique_ptr<WorkDirectory> directory(new WorkDirectory(path, previousDirectory, previousPath, slot));
  directory->ownerLock_ = ownerLock;
  return directory;
}

std::unique_ptr<WorkDirectory> WorkDirectory::Enter(std::string& error) {
  std::unique_ptr<WorkDirectory> directory = Create(error);
  if (directory && !directory->GoIn()) {
    // Cuts at the last slash: "/tmp/zelqmidi.a1B2c3" gives "/tmp".
    const std::string base = directory->path_.substr(0, directory->path_.rfind('/'));
    error = "cannot enter a private working directory in " + base + ": " + std::strerror(errno);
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
  if (signalSlot_ >= 0) g_signalSlots[signalSlot_].used = 0;
  GoBack();
  close(previousDirectory_);
  // remove_all removes links themselves, never what they point to.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  if (ownerLock_ >= 0) close(static_cast<int>(ownerLock_));
}

bool WorkDirectory::GoIn() {
  inside_ = chdir(path_.c_str()) == 0;
  if (inside_) g_current = this;
  return inside_;
}

// Does nothing unless GoIn succeeded, so repeated calls are harmless. The saved path is only the
// fallback when the descriptor cannot be used.
void WorkDirectory::GoBack() {
  if (!inside_) return;
  if (fchdir(previousDirectory_) != 0) (void)chdir(previousPath_.c_str());
  inside_ = false;
  if (g_current == this) g_current = nullptr;
}

WorkDirectory* WorkDirectory::Current() { return g_current; }

// Unlike MakeAbsolute, this does not ask for the current directory, so the answer is the same
// inside and outside the private one.
std::string WorkDirectory::Absolute(const std::string& userPath) const {
  if (!userPath.empty() && userPath[0] == '/') return userPath;
  return previousPath_ == "/" ? "/" + userPath : previousPath_ + "/" + userPath;
}

std::string WorkDirectory::Stage(const std::string& entry) {
  std::string name = path_ + "/" + entry;
  if (signalSlot_ < 0) return name;  // left to the normal removal
  SignalSlot& slot = g_signalSlots[signalSlot_];
  const auto count = static_cast<std::size_t>(slot.stagedCount);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(slot.staged[i], name.c_str()) == 0) return name;  // staged before
  }
  if (count >= kStagedRoom || !CopyForSignal(slot.staged[count], name)) return {};
  slot.stagedCount = static_cast<sig_atomic_t>(count + 1);
  return name;
}

WorkDirectory::Visit::Visit(WorkDirectory& directory) : directory_(directory) { directory_.GoIn(); }

WorkDirectory::Visit::~Visit() { directory_.GoBack(); }

// With the link, "take.log" becomes "caller/take.log", which resolves only while the process is
// inside the directory. Without it, a previous directory of "/home/u" gives "/home/u/take.log".
std::string WorkDirectory::Reach(const std::string& userPath) const {
  if (!userPath.empty() && userPath[0] == '/') return userPath;
  std::error_code error;
  if (std::filesystem::is_symlink(path_ + "/" + kCallerLink, error)) return std::string(kCallerLink) + "/" + userPath;
  return previousPath_ + "/" + userPath;
}

void RemoveEnteredWorkDirectoryFromSignal() {
  for (SignalSlot& entry : g_signalSlots) {
    if (!entry.used) continue;
    for (std::size_t i = 0; i < kKnownEntryCount; ++i) unlink(entry.entries[i]);
    // The last staged first: a folder's entries go before the folder.
    for (auto i = static_cast<std::size_t>(entry.stagedCount); i-- > 0;) {
      // unlink fails on a directory, and rmdir then takes it if it is empty. With two staged
      // entries the loop visits index 1, then 0.
      if (unlink(entry.staged[i]) != 0) rmdir(entry.staged[i]);
    }
    // Succeeds only once the directory is empty, so a file that was neither known nor staged keeps
    // it in place.
    rmdir(entry.path);
  }
}
