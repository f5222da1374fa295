# Header-only libraries for the Windows cross-build, taken from the build
# machine's Debian packages: libdivide (libdivide-dev) and stb (libstb-dev);
# Highway, which is not header-only, comes from hwysource.cmake. Only the
# headers named here are copied into <build>/hostinclude, so that the cross
# compiler finds them there and never the build machine's C library headers
# beside them in /usr/include.
#
# pellum_hostheaders: an interface library putting them on the include path.

set(hostinclude ${PROJECT_BINARY_DIR}/hostinclude)

function(pellum_hostheader name)
  find_path(found_${name} ${name} PATH_SUFFIXES stb NO_CACHE NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(COPY ${found_${name}}/${name} DESTINATION ${hostinclude})
endfunction()

pellum_hostheader(libdivide.h)
pellum_hostheader(stb_image_write.h)
pellum_hostheader(stb_image.h)

add_library(pellum_hostheaders INTERFACE)
target_include_directories(pellum_hostheaders SYSTEM INTERFACE ${hostinclude})
