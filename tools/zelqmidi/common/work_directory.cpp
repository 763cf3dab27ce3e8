#include "tools/zelqmidi/common/work_directory.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr const char* kCallerLink = "caller";  // the link back to the previous working directory
constexpr const char* kDirectoryPattern = "zelqmidi.XXXXXX";

// What a signal handler may remove: the entered directory and the names that
// can lie in it, prepared in advance because a handler must not allocate.
constexpr const char* kKnownEntries[] = {"_$out0_.dim", "_$out1_.dim", kCallerLink};
constexpr std::size_t kKnownEntryCount = std::size(kKnownEntries);
char g_enteredPath[PATH_MAX];
char g_enteredEntries[kKnownEntryCount][PATH_MAX];
volatile sig_atomic_t g_entered = 0;

bool CopyForSignal(char* target, const std::string& text) {
  if (text.size() >= PATH_MAX) return false;
  std::memcpy(target, text.c_str(), text.size() + 1);
  return true;
}

void RegisterForSignal(const std::string& path) {
  if (!CopyForSignal(g_enteredPath, path)) return;
  for (std::size_t i = 0; i < kKnownEntryCount; ++i) {
    if (!CopyForSignal(g_enteredEntries[i], path + "/" + kKnownEntries[i])) return;
  }
  g_entered = 1;
}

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

std::unique_ptr<WorkDirectory> WorkDirectory::Enter(std::string& error) {
  std::string previousPath = CurrentDirectory();
  if (previousPath.empty()) {
    error = std::string("cannot tell the working directory: ") + std::strerror(errno);
    return nullptr;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = (tmpdir != nullptr && *tmpdir != '\0') ? MakeAbsolute(tmpdir) : std::string("/tmp");
  std::string pattern = base + "/" + kDirectoryPattern;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    error = "cannot create a private working directory in " + base + ": " + std::strerror(errno);
    return nullptr;
  }
  std::string path = name.data();
  // Without the link Reach() falls back to absolute paths, which still work.
  (void)symlink(previousPath.c_str(), (path + "/" + kCallerLink).c_str());
  int previousDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (previousDirectory < 0 || chdir(path.c_str()) != 0) {
    error = "cannot enter a private working directory in " + base + ": " + std::strerror(errno);
    if (previousDirectory >= 0) close(previousDirectory);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    return nullptr;
  }
  RegisterForSignal(path);
  return std::unique_ptr<WorkDirectory>(new WorkDirectory(path, previousDirectory, previousPath));
}

WorkDirectory::WorkDirectory(std::string path, int previousDirectory, std::string previousPath)
    : path_(std::move(path)), previousDirectory_(previousDirectory), previousPath_(std::move(previousPath)) {}

WorkDirectory::~WorkDirectory() {
  g_entered = 0;
  if (fchdir(previousDirectory_) != 0) (void)chdir(previousPath_.c_str());
  close(previousDirectory_);
  // remove_all removes links themselves, never what they point to.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string WorkDirectory::Reach(const std::string& userPath) const {
  if (!userPath.empty() && userPath[0] == '/') return userPath;
  std::error_code error;
  if (std::filesystem::is_symlink(path_ + "/" + kCallerLink, error)) return std::string(kCallerLink) + "/" + userPath;
  return previousPath_ + "/" + userPath;
}

void RemoveEnteredWorkDirectoryFromSignal() {
  if (!g_entered) return;
  for (std::size_t i = 0; i < kKnownEntryCount; ++i) unlink(g_enteredEntries[i]);
  rmdir(g_enteredPath);
}
