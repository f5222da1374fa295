# The Debian package, made by CPack from the "package" preset, which installs
# into /usr with the programs in /usr/games as Debian wants for games:
#   cmake --preset package && cmake --build build/package && (cd build/package && cpack -G DEB)
# Its dependencies are the Debian packages of the shared libraries the
# programs link (dpkg-shlibdeps). scripts/package-test.sh builds, checks,
# installs and removes it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellum)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT
    "Seed 66ce8d56 maintainers <maintainers@users.noreply.c-seed-66ce8d56.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "ripples on water that mirrors a picture, ray-traced in real time")
# The synopsis line is the summary; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small real-time ray-traced water demo. A calm water surface mirrors a
picture standing on a far wall; stones dropped into it send rings across
the water that bend the reflection. Every pixel is traced on the processor,
frame after frame.
.
Any picture dropped on the window goes on the wall, and F12 keeps the
current frame as a PNG file. pellum-replay runs the demo headless from a
script of frames and writes them as PNG files.")
# MIT (SPDX). Debian's control file has no licence field: the package's
# licence is its copyright file (dist/copyright, installed by dist/); this is
# the text the other CPack generators show.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The arm64 cross-build's package is for arm64, not for the build machine's
# architecture (CPack's default, dpkg --print-architecture); dpkg-shlibdeps
# is told so at cpack's run (dist/cpackarm64.cmake).
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/dist/cpackarm64.cmake)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian wants stripped programs and directories of mode 0755 whatever the
# umask of the build.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
