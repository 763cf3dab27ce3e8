// Makes writes past a given file size fail (EFBIG) for the lifetime of the
// object, the way a full disk would, without needing one. SIGXFSZ is ignored
// meanwhile so that the failing write returns an error instead of ending the
// test process.
#ifndef ZELQMIDI_TESTS_MIDI_FILE_SIZE_LIMIT_H
#define ZELQMIDI_TESTS_MIDI_FILE_SIZE_LIMIT_H

#include <sys/resource.h>

#include <csignal>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_bActive = ::getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (!m_bActive) return;
    rlimit limit = m_previous;
    limit.rlim_cur = bytes;
    m_bActive = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    if (m_bActive) (void)::setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
  }
  bool IsActive() const { return m_bActive; }

 private:
  bool m_bActive = false;
  rlimit m_previous{};
  void (*m_previousHandler)(int) = SIG_DFL;
};

#endif
