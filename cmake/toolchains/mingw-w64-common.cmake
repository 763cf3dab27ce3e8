# Shared part of the MinGW-w64 cross toolchains (Debian's g++-mingw-w64-*-posix).
# The including file sets ZELQMIDI_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10)

# The posix flavour: std::thread and std::mutex through winpthread.
set(CMAKE_C_COMPILER ${ZELQMIDI_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELQMIDI_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELQMIDI_MINGW_TRIPLET}-windres)

# Libraries, headers and packages only from the MinGW tree: the build
# machine's Linux copies (googletest, CLI11's config) must never be picked up.
set(CMAKE_FIND_ROOT_PATH /usr/${ZELQMIDI_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthread are linked in statically, so a DLL or
# program of this build needs nothing but Windows' own system DLLs.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()

# Programs of this build run on the build machine under Wine, in a private
# prefix that the first run creates (see cmake/windows/run-under-wine).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../windows/run-under-wine)
