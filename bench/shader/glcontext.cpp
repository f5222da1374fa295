// EGL set-up for the shader benchmark: surfaceless Mesa platform, an
// OpenGL ES 3.0 context without a config or surface (EGL_KHR_no_config_context
// and EGL_KHR_surfaceless_context, both in Mesa); the caller draws into its own
// framebuffer objects. The display and context live until the process ends.
#include "glcontext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>

namespace glcontext {
namespace {

struct state {
  bool tried = false;
  bool ok = false;
  std::string error;
  std::string renderer;
};

state& current() {
  static state s;
  return s;
}

bool fail(const char* why) {
  char code[32];
  std::snprintf(code, sizeof code, " (EGL error 0x%x)", static_cast<unsigned>(eglGetError()));
  current().error = std::string(why) + code;
  return false;
}

bool create() {
  // Mesa reads these when EGL starts: software rendering, llvmpipe, one
  // rasteriser thread. overwrite = 0 keeps what the user set.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  setenv("LP_NUM_THREADS", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);

  const auto getdisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getdisplay == nullptr) return fail("no eglGetPlatformDisplayEXT");
  EGLDisplay display = getdisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return fail("no surfaceless EGL display");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return fail("eglInitialize failed");
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("no OpenGL ES API");

  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                               EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return fail("no OpenGL ES 3.0 context");
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    return fail("eglMakeCurrent failed");

  const GLubyte* name = glGetString(GL_RENDERER);
  current().renderer = name != nullptr ? reinterpret_cast<const char*>(name) : "";
  return true;
}

}  // namespace

bool open() {
  state& s = current();
  if (!s.tried) {
    s.tried = true;
    s.ok = create();
  }
  return s.ok;
}

const std::string& error() {
  return current().error;
}

const std::string& renderer() {
  return current().renderer;
}

std::string rasterthreads() {
  const char* n = std::getenv("LP_NUM_THREADS");
  return n != nullptr ? n : "(Mesa's default: one per processor)";
}

}  // namespace glcontext
