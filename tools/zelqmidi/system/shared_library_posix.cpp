#include <dlfcn.h>

#include "tools/zelqmidi/system/shared_library.h"

SharedLibrary SharedLibrary::Load(const std::string& name) {
  SharedLibrary library;
  // Its symbols stay its own: none of them takes the place of this program's.
  library.m_pHandle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  return library;
}

void* SharedLibrary::Find(const char* symbol) const {
  return m_pHandle == nullptr ? nullptr : ::dlsym(m_pHandle, symbol);
}
