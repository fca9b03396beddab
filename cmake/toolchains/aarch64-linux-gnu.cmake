# Cross build for AArch64 Linux with Debian's cross compiler (g++-12-aarch64-linux-gnu); the
# tests run under qemu user emulation (qemu-user). Libraries come from Debian's arm64 multiarch
# packages (libc6:arm64, libstdc++6:arm64, libgtest-dev:arm64, libncurses-dev:arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++-12)

# Only the arm64 multiarch directories hold the target's libraries and package files; programs
# used during the build are the host's.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/aarch64-run)
# For test programs that run themselves again through their argv[0].
set(VORN_SELF_EXEC_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/aarch64-run --self-exec)
