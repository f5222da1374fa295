# Cross-building for 64-bit Windows on Debian with mingw-w64.
#
# The -posix compiler by name: GCC 12's -win32 thread model has no
# std::thread, and installing both packages switches the default
# x86_64-w64-mingw32-g++ to whichever came last.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

# Libraries and headers come from the mingw tree only; programs (the host's
# tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static C and C++ runtimes: a program that needs libstdc++-6.dll or
# libgcc_s_seh-1.dll beside it does not start where they are missing (Wine
# exits with status 53).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# GCC for 64-bit Windows may keep 32- and 64-byte vectors (AVX2, AVX-512) in
# stack slots that are only 16-byte aligned, the ABI's guarantee, and still
# move them with aligned instructions, which fault there (GCC PR 54412, open
# in GCC 12). The vector kernels run those targets, so the assembler writes
# every aligned vector move as its unaligned form (binutils 2.38 and later),
# which is as fast on aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
