// A headless OpenGL ES 3.0 context on Mesa's software rasteriser, for
// measuring and checking the water scene as a fragment shader.
//
// EGL on the surfaceless platform (no X, no window, no GPU), drawing into
// framebuffer objects. Before EGL starts it asks Mesa for llvmpipe on one
// rasteriser thread (LIBGL_ALWAYS_SOFTWARE=1, GALLIUM_DRIVER=llvmpipe,
// LP_NUM_THREADS=1); a variable the user has set already is left as it is,
// so LP_NUM_THREADS=4 measures four threads.
#pragma once

#include <string>

namespace glcontext {

// Creates the context and makes it current on this thread, once per process;
// later calls return the first one's result. False, with the reason in
// error(), when EGL or the context cannot be had.
bool open();

// Why open() failed ("" after a success).
const std::string& error();

// GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"; "" before open().
const std::string& renderer();

// The rasteriser threads asked for: LP_NUM_THREADS as the process sees it.
std::string rasterthreads();

}  // namespace glcontext
