# Cross build of the Linux shared library for 64-bit ARM with Debian's cross compiler; the test
# programs run under qemu-user, which finds the target's loader and libraries in the sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(Z32_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${Z32_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${Z32_CROSS_TRIPLE}-g++)

set(Z32_CROSS_SYSROOT /usr/${Z32_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${Z32_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator is a list: the program, then its options. The statically linked qemu needs no
# host libraries of its own.
find_program(Z32_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(NOT Z32_QEMU_AARCH64)
  set(Z32_QEMU_AARCH64 qemu-aarch64-static)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${Z32_QEMU_AARCH64} -L ${Z32_CROSS_SYSROOT})
