# Cross-building for 64-bit Arm Linux (arm64) on Debian, with the
# crossbuild-essential-arm64 compilers and the :arm64 development packages
# installed beside the build machine's own (multiarch: their libraries in
# /usr/lib/aarch64-linux-gnu, their headers mostly shared under
# /usr/include). scripts/deps.sh's test group installs them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(arm64_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${arm64_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${arm64_triplet}-g++)

# Multiarch: the libraries and package files of arm64 are found under the
# triplet's folders of the one root; pkg-config's wrapper reads arm64's .pc
# files.
set(CMAKE_LIBRARY_ARCHITECTURE ${arm64_triplet})
set(PKG_CONFIG_EXECUTABLE ${arm64_triplet}-pkg-config CACHE FILEPATH "pkg-config for arm64")

# The build's own programs (mkbackground, mkicon) and the tests run through
# qemu's user-mode emulation, with arm64's loader and libraries from this
# root. The tests pick the processor qemu models with QEMU_CPU.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
