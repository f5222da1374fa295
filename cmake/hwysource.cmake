# Google Highway for the Windows cross-build, compiled from Debian's source
# package.
#
# The vector kernels pick their SIMD target at run time (HWY_DYNAMIC_DISPATCH)
# through Highway's own processor detection, which is in its library, not in
# its headers; Debian's libhwy is built for Linux only. So the Windows build
# compiles the library's dispatch sources with the cross compiler, from the
# source package `highway` of the version that the Linux build's libhwy-dev
# has: hwy/targets.cc (target detection, the chosen target, Abort) and
# hwy/per_target.cc (which targets.cc calls). The build links nothing else of
# libhwy (the aligned allocator, printing and the timers are unused). The
# project's Windows code takes Highway's headers from the same tree.
#
# The source is fetched once, with `apt-get source` (it needs Debian's
# deb-src entries, which scripts/deps.sh adds, and dpkg-dev), into
# <build>/_deps/highway-<version>; later configure runs find it there.
#
#   PELLUM_HWY_SOURCE  an unpacked Highway source tree to take instead (no
#                      fetch), e.g. for a build machine without the archive
#
# Defines hwy::hwy, as the Linux build's find_package(hwy) does: the static
# library with the headers on its include path.

set(PELLUM_HWY_SOURCE "" CACHE PATH
    "Unpacked Highway source tree for the Windows build (empty: fetch Debian's)")

if(PELLUM_HWY_SOURCE)
  set(hwy_source ${PELLUM_HWY_SOURCE})
  set(hwy_origin "the tree PELLUM_HWY_SOURCE names")
else()
  # The installed libhwy-dev's source version, e.g. 1.0.3-3+deb12u1.
  execute_process(COMMAND dpkg-query -W -f=\${source:Version} libhwy-dev
                  RESULT_VARIABLE hwy_status OUTPUT_VARIABLE hwy_version ERROR_QUIET)
  if(NOT hwy_status EQUAL 0 OR hwy_version STREQUAL "")
    message(FATAL_ERROR "The Windows build compiles Highway from Debian's source package of the "
                        "installed libhwy-dev's version, and libhwy-dev is not installed: run "
                        "scripts/deps.sh, or set PELLUM_HWY_SOURCE to an unpacked Highway source tree.")
  endif()
  set(hwy_source ${PROJECT_BINARY_DIR}/_deps/highway-${hwy_version})
  set(hwy_origin "Debian source package highway ${hwy_version}")

  if(NOT EXISTS ${hwy_source}/hwy/targets.cc)
    # Fetched and unpacked in a folder of its own, then moved into place
    # whole: an interrupted fetch leaves no half tree to be taken later.
    set(hwy_fetch ${PROJECT_BINARY_DIR}/_deps/highway-fetch)
    file(REMOVE_RECURSE ${hwy_fetch} ${hwy_source})
    file(MAKE_DIRECTORY ${hwy_fetch})
    message(STATUS "Fetching Debian's source package highway=${hwy_version}")
    execute_process(COMMAND apt-get source --only-source highway=${hwy_version}
                    WORKING_DIRECTORY ${hwy_fetch}
                    RESULT_VARIABLE hwy_status OUTPUT_VARIABLE hwy_log ERROR_VARIABLE hwy_log)
    file(GLOB hwy_unpacked LIST_DIRECTORIES true ${hwy_fetch}/highway-*/hwy/targets.cc)
    if(NOT hwy_status EQUAL 0 OR NOT hwy_unpacked)
      file(REMOVE_RECURSE ${hwy_fetch})
      message(FATAL_ERROR "Could not fetch Debian's source package highway=${hwy_version} "
                          "(apt-get source, exit status ${hwy_status}):\n${hwy_log}\n"
                          "It needs Debian's deb-src entries in apt's sources and dpkg-dev: "
                          "scripts/deps.sh adds both. Or set PELLUM_HWY_SOURCE to an unpacked "
                          "Highway ${hwy_version} source tree.")
    endif()
    cmake_path(GET hwy_unpacked PARENT_PATH hwy_unpacked)  # .../highway-X.Y.Z/hwy
    cmake_path(GET hwy_unpacked PARENT_PATH hwy_unpacked)  # .../highway-X.Y.Z
    file(RENAME ${hwy_unpacked} ${hwy_source})
    file(REMOVE_RECURSE ${hwy_fetch})
  endif()
endif()

foreach(file hwy/targets.cc hwy/per_target.cc hwy/highway.h)
  if(NOT EXISTS ${hwy_source}/${file})
    message(FATAL_ERROR "${hwy_source} is not a Highway source tree: no ${file}")
  endif()
endforeach()
message(STATUS "Highway for Windows: ${hwy_origin}, in ${hwy_source}")

add_library(pellum_hwy STATIC ${hwy_source}/hwy/targets.cc ${hwy_source}/hwy/per_target.cc)
target_include_directories(pellum_hwy SYSTEM PUBLIC ${hwy_source})
# A static library: HWY_DLLEXPORT stays empty (hwy/highway_export.h).
target_compile_definitions(pellum_hwy PUBLIC HWY_STATIC_DEFINE)
add_library(hwy::hwy ALIAS pellum_hwy)
