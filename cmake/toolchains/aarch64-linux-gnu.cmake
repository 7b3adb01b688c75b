# 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; tests under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SINEBLOCKS_TRIPLE aarch64-linux-gnu)
set(SINEBLOCKS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
