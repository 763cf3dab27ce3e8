#include "tools/zelqmidi/common/log_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "tools/zelqmidi/system/file_kinds.h"
#include "tools/zelqmidi/system/folders.h"

namespace {

constexpr int kKeptNameAttempts = 100;

// Writes the whole file `from` into a new file `to`: false, and nothing left
// at `to`, when any part failed; `taken` says that something stood at `to`.
bool CopyToNewFile(const std::string& from, const std::string& to, bool& taken) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  std::FILE* out = CreateNewFile(to, taken);
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  char buffer[65536];
  std::size_t got = 0;
  bool copied = true;
  while (copied && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    copied = std::fwrite(buffer, 1, got, out) == got;
  }
  copied = !std::ferror(in) && copied;
  std::fclose(in);
  // SyncAndClose comes first so that the file is closed even after a failed copy, before the
  // removal below.
  copied = SyncAndClose(out) && copied;
  if (!copied) std::remove(to.c_str());  // created just now, by us
  return copied;
}

}  // namespace

Made<std::unique_ptr<LogFile>> LogFile::Create(const std::string& privatePath, OutputPlace* place) {
  bool taken = false;
  errno = 0;
  std::FILE* file = CreateNewFile(privatePath, taken);
  if (file == nullptr) return StepResult::Fail(std::strerror(errno));
  return std::unique_ptr<LogFile>(new LogFile(file, privatePath, place));
}

LogFile::~LogFile() {
  if (m_file != nullptr) std::fclose(m_file);
  std::remove(m_path.c_str());  // the private copy, ours
  if (m_place != nullptr) m_place->Discard();
}

void LogFile::WriteLine(const std::string& line) {
  if (std::fputs(line.c_str(), m_file) < 0 || std::fputc('\n', m_file) == EOF) m_bFailed = true;
  if (m_place != nullptr && m_place->WritesInPlace()) {
    const std::string withEnd = line + "\n";
    if (!m_place->Write(withEnd.data(), withEnd.size())) m_bFailed = true;
  }
}

bool LogFile::Flush() {
  if (std::fflush(m_file) != 0 || std::ferror(m_file)) m_bFailed = true;
  return !m_bFailed;
}

const std::string& LogFile::PrivatePath() {
  Flush();
  return m_path;
}

bool LogFile::PutInPlace() {
  if (m_place == nullptr) return false;
  const bool whole = Flush();
  // Commit runs even when a line was lost, but the result is then still false.
  if (m_place->WritesInPlace()) return m_place->Commit() && whole;
  if (!whole) {
    m_place->Discard();
    return false;
  }
  return m_place->CopyFrom(m_path);
}

std::string LogFile::KeepAsNewFile(const std::vector<Folder>& folders, const std::string& stem) {
  if (!Flush()) return {};
  // With the system's own separator: a kept path never mixes two.
  auto within = [](const std::string& folder, const std::string& leaf) {
    return folder == "." ? leaf : JoinPath(folder, leaf);
  };
  for (const Folder& folder : folders) {
    for (int attempt = 1; attempt <= kKeptNameAttempts; ++attempt) {
      const std::string leaf = stem + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".log";
      bool taken = false;
      if (CopyToNewFile(m_path, within(folder.reached, leaf), taken)) return within(folder.shown, leaf);
      if (!taken) break;  // this folder takes no file at all
    }
  }
  return {};
}
