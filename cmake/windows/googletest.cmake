# googletest for the Windows build: compiled from Debian's source package
# (googletest, in /usr/src/googletest) with the same cross toolchain, since
# the build machine's libgtest is a Linux library. Nothing is downloaded.
# Gives the same targets as find_package(GTest): GTest::gtest, GTest::gtest_main.
set(ZELQMIDI_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "googletest sources compiled for the Windows build (Debian package googletest)")
if(NOT EXISTS ${ZELQMIDI_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No googletest sources in ${ZELQMIDI_GOOGLETEST_SOURCE}: "
                      "install the Debian package googletest (scripts/install-deps)")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZELQMIDI_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Test programs write plain line feeds, as on Linux: the test discovery
# reads their test list line by line and a carriage return would end up in
# every test name.
target_sources(gtest_main INTERFACE ${CMAKE_CURRENT_LIST_DIR}/binary_stdio.cpp)
