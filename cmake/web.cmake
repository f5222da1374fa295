# The web build: the demo compiled to WebAssembly by Debian's Emscripten
# (3.1.6), for a browser page (src/web) and, with NODERAWFS, for node (the
# replay tool and the unit tests, which read and write the machine's files).
# Included by the top CMakeLists when the toolchain is Emscripten's.

# The replay's script errors are C++ exceptions, which Emscripten turns off
# unless asked. A picture at the size limit needs about 900 MB while it is
# loaded, so the heap grows on demand up to WebAssembly's 2 GB; a failed
# allocation returns null (the picture reader asks before it decodes) rather
# than aborting the page.
add_compile_options(-fexceptions -include ${PROJECT_SOURCE_DIR}/cmake/webbitcast.h)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2gb -sABORTING_MALLOC=0)

# The vector kernels on WebAssembly's 128-bit SIMD (Highway's WASM target;
# a WebAssembly module cannot choose its instructions at run time, so this is
# the one target there). Off, the kernels are left out and the scalar
# reference traces, to compare with.
option(PELLUM_WEB_SIMD "Build the web build's vector kernels for WebAssembly SIMD" ON)
if(PELLUM_WEB_SIMD)
  add_compile_options(-msimd128)
endif()

# Header-only libraries (stb), from the build machine's Debian packages, as
# for the Windows cross-build. Emscripten's toolchain file leaves the build
# machine's /usr/include off every search path.
list(APPEND CMAKE_SYSTEM_INCLUDE_PATH /usr/include)
include(${PROJECT_SOURCE_DIR}/cmake/hostheaders.cmake)

# pellum_nodeprogram(<target>): a program run by node on the build machine,
# reading and writing its files as a native program does. The module is
# compiled at once, not through node's fetch, which Emscripten 3.1.6's
# loader mistakes for a browser's; it sees node's environment.
function(pellum_nodeprogram target)
  target_link_options(${target} PRIVATE -sENVIRONMENT=node -sNODERAWFS=1
                      -sWASM_ASYNC_COMPILATION=0 -sEXIT_RUNTIME=1 -sTOTAL_STACK=16mb -sINITIAL_MEMORY=64mb
                      --pre-js ${PROJECT_SOURCE_DIR}/cmake/webnodeenv.js)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/webnodeenv.js)
endfunction()
