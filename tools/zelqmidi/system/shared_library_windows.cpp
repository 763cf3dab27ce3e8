/*
 * Wraps LoadLibraryA and GetProcAddress: a failed load is not reported by Load but kept as a null
 * handle, for which Find answers null.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "tools/zelqmidi/system/shared_library.h"

SharedLibrary SharedLibrary::Load(const std::string& name) {
  SharedLibrary library;
  library.m_pHandle = ::LoadLibraryA(name.c_str());
  return library;
}

void* SharedLibrary::Find(const char* symbol) const {
  if (m_pHandle == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(m_pHandle), symbol));
}
