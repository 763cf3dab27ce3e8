// A shared library loaded while the program runs, for a part that only some
// inputs need (listen's full decoder): kept loaded for the rest of the
// process. One implementation per system (shared_library_posix.cpp,
// shared_library_windows.cpp).
#ifndef ZELQMIDI_TOOLS_SYSTEM_SHARED_LIBRARY_H
#define ZELQMIDI_TOOLS_SYSTEM_SHARED_LIBRARY_H

#include <string>

class SharedLibrary {
 public:
  // Loads the library of that file name, found where the system finds
  // libraries; not IsLoaded() when it cannot be.
  static SharedLibrary Load(const std::string& name);
  bool IsLoaded() const { return m_pHandle != nullptr; }
  // The address of a function of the library (or of a library it loaded),
  // null when it has none of that name.
  void* Find(const char* symbol) const;

 private:
  void* m_pHandle = nullptr;
};

#endif
