# Google Highway 1.2.0, compiled from its source for every build (Linux,
# Windows, arm64), so that every platform traces with one version.
#
# The vector kernels pick their SIMD target at run time (HWY_DYNAMIC_DISPATCH)
# through Highway's own processor detection, which is in its library, not in
# its headers. So the build compiles the library's dispatch sources with the
# build's own compiler: hwy/targets.cc (target detection, the chosen target),
# hwy/per_target.cc (which targets.cc calls) and hwy/abort.cc (Abort, which
# the headers call on a failed check). The build links nothing else of
# Highway (the aligned allocator, printing and the timers are unused). The
# project's code takes Highway's headers from the same tree.
#
# The source is the upstream tarball of Debian's source package highway
# 1.2.0 (Debian 13), fetched once from Debian's archive and checked against
# its SHA-256 into <build>/_deps/highway-1.2.0; later configure runs find it
# there. Debian's patches to it (1.2.0-2) change only i386, RISC-V and
# big-endian builds and a test, none of which this build compiles, so the
# tarball is taken as it is.
#
#   PELLUM_HWY_SOURCE  an unpacked Highway 1.2.0 source tree to take instead
#                      (no fetch), e.g. for a build machine without network
#
# Defines hwy::hwy: the static library with the headers on its include path.

set(PELLUM_HWY_SOURCE "" CACHE PATH
    "Unpacked Highway 1.2.0 source tree (empty: fetch Debian's)")

set(hwy_version 1.2.0)
set(hwy_url http://deb.debian.org/debian/pool/main/h/highway/highway_${hwy_version}.orig.tar.gz)
set(hwy_sha256 7e0be78b8318e8bdbf6fa545d2ecb4c90f947df03f7aadc42c1967f019e63343)

if(PELLUM_HWY_SOURCE)
  set(hwy_source ${PELLUM_HWY_SOURCE})
  set(hwy_origin "the tree PELLUM_HWY_SOURCE names")
else()
  set(hwy_source ${PROJECT_BINARY_DIR}/_deps/highway-${hwy_version})
  set(hwy_origin "Debian's highway_${hwy_version}.orig.tar.gz")

  if(NOT EXISTS ${hwy_source}/hwy/targets.cc)
    # Fetched and unpacked in a folder of its own, then moved into place
    # whole: an interrupted fetch leaves no half tree to be taken later.
    set(hwy_fetch ${PROJECT_BINARY_DIR}/_deps/highway-fetch)
    set(hwy_tarball ${hwy_fetch}/highway_${hwy_version}.orig.tar.gz)
    file(REMOVE_RECURSE ${hwy_fetch} ${hwy_source})
    file(MAKE_DIRECTORY ${hwy_fetch})
    message(STATUS "Fetching ${hwy_url}")
    file(DOWNLOAD ${hwy_url} ${hwy_tarball} STATUS hwy_status
         EXPECTED_HASH SHA256=${hwy_sha256})
    list(GET hwy_status 0 hwy_code)
    if(NOT hwy_code EQUAL 0)
      list(GET hwy_status 1 hwy_message)
      file(REMOVE_RECURSE ${hwy_fetch})
      message(FATAL_ERROR "Could not fetch Highway ${hwy_version} from Debian's archive "
                          "(${hwy_url}): ${hwy_message}\nSet PELLUM_HWY_SOURCE to an unpacked "
                          "Highway ${hwy_version} source tree to build without the network.")
    endif()
    file(ARCHIVE_EXTRACT INPUT ${hwy_tarball} DESTINATION ${hwy_fetch})
    if(NOT EXISTS ${hwy_fetch}/highway-${hwy_version}/hwy/targets.cc)
      file(REMOVE_RECURSE ${hwy_fetch})
      message(FATAL_ERROR "${hwy_url} holds no highway-${hwy_version}/hwy/targets.cc")
    endif()
    file(RENAME ${hwy_fetch}/highway-${hwy_version} ${hwy_source})
    file(REMOVE_RECURSE ${hwy_fetch})
  endif()
endif()

foreach(file hwy/targets.cc hwy/per_target.cc hwy/abort.cc hwy/highway.h)
  if(NOT EXISTS ${hwy_source}/${file})
    message(FATAL_ERROR "${hwy_source} is not a Highway ${hwy_version} source tree: no ${file}")
  endif()
endforeach()
message(STATUS "Highway: ${hwy_origin}, in ${hwy_source}")

add_library(pellum_hwy STATIC
  ${hwy_source}/hwy/targets.cc ${hwy_source}/hwy/per_target.cc ${hwy_source}/hwy/abort.cc)
target_include_directories(pellum_hwy SYSTEM PUBLIC ${hwy_source})
# A static library: HWY_DLLEXPORT stays empty (hwy/highway_export.h).
target_compile_definitions(pellum_hwy PUBLIC HWY_STATIC_DEFINE)
add_library(hwy::hwy ALIAS pellum_hwy)
