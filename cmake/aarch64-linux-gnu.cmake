# Cross-compiles for 64-bit ARM Linux with Debian's cross compiler (package
# g++-aarch64-linux-gnu); the test programs run under qemu-user (package qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUARN_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QUARN_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUARN_AARCH64_TRIPLE}-g++)

# The cross tree holds the target's C library; nothing of the build machine's libraries or
# headers may come in.
set(QUARN_AARCH64_SYSROOT /usr/${QUARN_AARCH64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${QUARN_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator loads the program's dynamic loader and libraries from the cross tree. The
# library path is set for the program too: otherwise, once arm64 packages of the build machine
# exist, its loader cache can hand the program a C library from /lib/aarch64-linux-gnu that
# does not match the loader, and the program hangs before its first thread. The build tree's
# own libraries are found through the programs' run paths. The emulated processor is a
# Neoverse N1 (implementer 0x41, vendor "ARM64 MIDR41", the aarch64 preset's): qemu's default
# model reports implementer 0.
set(CMAKE_CROSSCOMPILING_EMULATOR
  qemu-aarch64 -cpu neoverse-n1 -L ${QUARN_AARCH64_SYSROOT}
  -E LD_LIBRARY_PATH=${QUARN_AARCH64_SYSROOT}/lib)
