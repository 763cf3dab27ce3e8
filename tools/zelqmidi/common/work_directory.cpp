#include <filesystem>
#include <system_error>

#include "tools/zelqmidi/common/work_directory.h"

std::string TemporaryFolderProblem(const WorkDirectory& directory, const std::string& otherwise) {
  // The library's teardown has removed its track files, so some room may be
  // free again; this little means the disk ran full.
  constexpr std::uintmax_t kLeastRoomBytes = 1024 * 1024;
  std::error_code error;
  const std::filesystem::space_info room = std::filesystem::space(directory.path(), error);
  if (!error && room.available < kLeastRoomBytes) return FullTemporaryFolderText();
  return otherwise;
}
