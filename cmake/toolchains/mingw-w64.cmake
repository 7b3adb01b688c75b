# What the Windows toolchain files share: Debian's mingw-w64 for SINEBLOCKS_TRIPLE, posix thread
# model (the win32 model of GCC 12 has no std::thread), the runtime linked in, tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${SINEBLOCKS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SINEBLOCKS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SINEBLOCKS_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${SINEBLOCKS_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${SINEBLOCKS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthreads linked in, so the binaries need only DLLs every Windows has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Tests run the Windows programs under Wine (its wrapper picks the 32-bit or 64-bit loader).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
