/*
 * Lists the folders to try in order of preference, derives a file name stem from the output, and
 * reports what KeepAsNewFile made of them; the caller gets no result back.
 */
#include "tools/zelqmidi/common/kept_take.h"

#include <string>
#include <vector>

#include "tools/zelqmidi/common/report.h"

void KeepTakeAsLog(const OutputPlace& output, const WorkDirectory& directory, LogFile& take, const std::string& flags) {
  std::vector<LogFile::Folder> folders;
  std::string stem = "take";
  if (!output.IsStandardOutput()) {
    const std::string& name = output.Name();
    const std::size_t slash = name.find_last_of('/');
    // A bare "take.mid" has no slash and relies on the current folder added below; "/take.mid" has
    // its slash at 0 and gives "/".
    if (slash != std::string::npos && !output.WritesInPlace()) {
      const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
      folders.push_back({directory.Reach(folder), folder});
    }
    std::string leaf = name.substr(slash == std::string::npos ? 0 : slash + 1);
    // "take.mid" gives "take"; a bare ".mid" stays whole.
    if (leaf.size() > 4 && leaf.compare(leaf.size() - 4, 4, ".mid") == 0) leaf.resize(leaf.size() - 4);
    if (!leaf.empty()) stem = leaf;
  }
  folders.push_back({directory.Reach("."), "."});
  folders.push_back({TemporaryFolder(), TemporaryFolder()});
  const std::string kept = take.KeepAsNewFile(folders, stem);
  if (kept.empty()) {
    Error("the take could not be kept either: no folder took its host log");
    return;
  }
  Error("the take is kept as a host log in " + kept + "; zelqmidi convert with " + flags + " gives its MIDI file");
}
