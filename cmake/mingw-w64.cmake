# Cross-building for Windows with Debian's mingw-w64, for the processor in
# CHIMELET_MINGW_ARCH (x86_64 or i686): the -posix compilers, whose C++
# library has std::thread and std::mutex. Included by the two toolchain
# files beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${CHIMELET_MINGW_ARCH})
set(triplet ${CHIMELET_MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in, the C and C++ runtimes and winpthreads included, so
# that the executable runs alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run the 64-bit executables under Wine (wine64 alone: the 32-bit
# ones cannot run here), through a script that gives them a private prefix.
if(CHIMELET_MINGW_ARCH STREQUAL "x86_64" AND EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run)
endif()
