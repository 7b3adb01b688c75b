# What the ARM Linux toolchain files share: Debian's cross compiler for SINEBLOCKS_TRIPLE, the
# target's libraries from its folder under /usr, and tests run under qemu-user with that folder
# as the root for the target's dynamic loader and libraries.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${SINEBLOCKS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SINEBLOCKS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${SINEBLOCKS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${SINEBLOCKS_QEMU} -L /usr/${SINEBLOCKS_TRIPLE})
