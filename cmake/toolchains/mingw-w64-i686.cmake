# 32-bit Windows (x86) with Debian's g++-mingw-w64-i686-posix; runs under
# Wine's 32-bit half (wine32, of the i386 architecture).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZELQMIDI_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
