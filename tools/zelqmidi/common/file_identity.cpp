/*
 * Asks the file system for a key first, and builds one from the resolved folder and the last name
 * part only where that gives none.
 */
#include "tools/zelqmidi/common/file_identity.h"

#include <filesystem>
#include <system_error>

#include "tools/zelqmidi/common/output_names.h"
#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "tools/zelqmidi/system/file_kinds.h"

std::string FileKeys::KeyOf(const std::string& name) {
  std::string key;
  if (ExistingFileKey(name, key)) return key;
  const std::string typed = FolderPart(name);
  auto known = m_folders.find(typed);
  if (known == m_folders.end()) {
    const std::string made = MakeAbsolute(typed.empty() ? "." : typed);
    const std::filesystem::path absolute = made.empty() ? std::filesystem::path(typed) : std::filesystem::path(made);
    // Resolves links in the part of the path that exists; on an error the path is only tidied as
    // text.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    known = m_folders.emplace(typed, (error ? absolute.lexically_normal() : resolved).string()).first;
  }
  // In /music, both "a.mid" and "./a.mid" become "new /music/a.mid" while neither exists.
  return "new " + (std::filesystem::path(known->second) / FileNamePart(name)).lexically_normal().string();
}

std::string FileKeys::InputKeyOf(const std::string& name) {
  if (name != kStandardStreamName) return KeyOf(name);
  std::string key;
  return StandardInputFileKey(key) ? key : std::string();
}
