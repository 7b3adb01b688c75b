# 32-bit ARM Linux (armhf: ARMv7, hard float) with Debian's g++-arm-linux-gnueabihf; tests under
# qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SINEBLOCKS_TRIPLE arm-linux-gnueabihf)
set(SINEBLOCKS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
