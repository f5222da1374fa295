# Read by cpack for the arm64 cross-build's package. dpkg-shlibdeps, which
# CPack runs to find the package's dependencies, reads the programs with the
# objdump of the package's architecture and looks their libraries up in that
# architecture's folders; it takes the architecture from DEB_HOST_ARCH, which
# is the build machine's unless set.
set(ENV{DEB_HOST_ARCH} arm64)
