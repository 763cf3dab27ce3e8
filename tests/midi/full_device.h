// A device that takes no bytes (writes fail with ENOSPC), for the finishing
// step's "cannot write" path. Where the test may create device nodes (root),
// it is a private copy of /dev/full in the test's own directory, so a library
// that wrongly unlinks its output can only remove that copy; elsewhere it is
// /dev/full itself, which an unprivileged process cannot remove anyway. If
// /dev/full was removed all the same, it is put back and the test fails.
#ifndef ZELQMIDI_TESTS_MIDI_FULL_DEVICE_H
#define ZELQMIDI_TESTS_MIDI_FULL_DEVICE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

inline bool IsCharacterDevice(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 && S_ISCHR(info.st_mode);
}

class FullDevice {
 public:
  static constexpr const char* kSystemPath = "/dev/full";

  // `directory`: the test's private working directory.
  explicit FullDevice(const std::string& directory) : m_path(directory + "/full-device") {
    if (::mknod(m_path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
      const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      ::unlink(m_path.c_str());  // device nodes do not work here
    }
    m_path = kSystemPath;
  }
  FullDevice(const FullDevice&) = delete;
  FullDevice& operator=(const FullDevice&) = delete;
  ~FullDevice() { RestoreSystemDevice(); }

  const char* Path() const { return m_path.c_str(); }
  // True for the private copy, false where /dev/full itself stands in.
  bool IsPrivate() const { return m_path != kSystemPath; }

  // True when /dev/full is (still, or again) in place. Puts it back when it
  // went missing, so one faulty run cannot break the machine for others.
  static bool RestoreSystemDevice() {
    if (IsCharacterDevice(kSystemPath)) return true;
    if (::mknod(kSystemPath, S_IFCHR | 0666, makedev(1, 7)) == 0) ::chmod(kSystemPath, 0666);
    return false;
  }

 private:
  std::string m_path;
};

#endif
