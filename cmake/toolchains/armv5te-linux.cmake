# Cross build for 32-bit ARM Linux on the handhelds' processor class:
# ARMv5TE in ARM state with no floating-point unit (Debian's armel port,
# g++-arm-linux-gnueabi, soft-float ABI), run under qemu-user as an XScale
# PXA270 with the target's libraries, so an instruction newer than the
# device's stops the test with SIGILL.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
# 64-bit file offsets and inode numbers: without them readdir() and stat()
# fail with EOVERFLOW on a 64-bit host's file systems under qemu-user.
set(target_flags "-marm -march=armv5te -mfloat-abi=soft -D_FILE_OFFSET_BITS=64")
set(CMAKE_C_FLAGS_INIT "${target_flags}")
set(CMAKE_CXX_FLAGS_INIT "${target_flags}")
# ARMv5 has no exclusive loads and stores: GCC calls libgcc's helpers (the
# kernel's compare-and-swap) for 32-bit atomics, and libatomic, which takes
# a lock, for 64-bit ones.
set(CMAKE_C_STANDARD_LIBRARIES_INIT "-latomic")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-latomic")
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# CTest, the launchers of tests/ and the tests that start processes of
# their own all run programs through this.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu pxa270 -L /usr/arm-linux-gnueabi)
endif()
