#include "sdl/sdlstart.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/errorlog.h"
#include "sdl/displaywatch.h"

namespace sdlstart {
namespace {

// SDL's stand-in drivers draw nowhere and read no keyboard: with one of them
// Escape could never be pressed.
bool standin(const char* driver) {
  return SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0 ||
         SDL_strcasecmp(driver, "evdev") == 0;
}

bool userchosedriver() {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  return chosen != nullptr && *chosen != 0;
}

// Wayland's client library needs XDG_RUNTIME_DIR unless WAYLAND_DISPLAY is a
// full path; without either it cannot connect and only prints a complaint.
bool waylandreachable() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return (runtime != nullptr && *runtime != 0) || (display != nullptr && display[0] == '/');
}

// Unless the user names a driver, SDL may only try the ones that show a
// window; otherwise it would fall back to an invisible one and report success.
void offerdrivers() {
  if (userchosedriver()) return;
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (name == nullptr || standin(name)) continue;
    if (SDL_strcasecmp(name, "wayland") == 0 && !waylandreachable()) continue;
    if (!list.empty()) list += ',';
    list += name;
  }
  if (!list.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, list.c_str());
}

// No display to run on: say so in the log and on one line of stderr.
SDL_Window* nodisplay(std::string reason) {
  for (char& c : reason)
    if (c == '\n' || c == '\r') c = ' ';
  if (reason.empty()) reason = "unknown reason";
  logerr("no display: " + reason);
  std::fprintf(stderr, "pellum: no display available: %s (is DISPLAY or WAYLAND_DISPLAY set?)\n",
               reason.c_str());
  SDL_Quit();
  return nullptr;
}

// Where SDL can draw the window without OpenGL, it does: on X11 its software
// renderer puts the picture into the window's own X image, and the stand-in
// drivers, which show nothing, keep it in memory. On X11, Mesa's GLX reads a
// reply that never came when the X server goes away while OpenGL starts up
// (Mesa 22.3 under SDL 2.26: glXChooseVisual from SDL's OpenGL set-up, in
// SDL_CreateWindow for a window made ready for OpenGL or in
// SDL_CreateRenderer for the OpenGL renderer), and the program would die of
// SIGSEGV instead of ending through the display watch's handler. The
// window's surface is kept off OpenGL too: SDL would otherwise back it with
// an OpenGL texture and make the window anew. A user's own SDL_RENDER_DRIVER
// or SDL_FRAMEBUFFER_ACCELERATION still decides.
// Returns whether the window is to be made ready for OpenGL.
bool choosedrawing(const char* driver) {
  if (SDL_strcasecmp(driver, "x11") == 0 || standin(driver)) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  const char* render = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return render == nullptr || SDL_strcasecmp(render, "software") != 0;
}

}  // namespace

SDL_Window* open(bool windowed) {
  SDL_SetMainReady();
  // A lost display must end the demo through the X I/O error handler, not by
  // SIGPIPE on a write to the closed connection.
  std::signal(SIGPIPE, SIG_IGN);
  watchdisplay();
  offerdrivers();
  if (SDL_Init(SDL_INIT_VIDEO) != 0)
    return nodisplay(std::string("SDL could not start video: ") + SDL_GetError());

  // A stand-in driver counts as a display only when the user asked for it.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || (standin(driver) && !userchosedriver()))
    return nodisplay(std::string("only SDL's invisible \"") + (driver ? driver : "?") +
                     "\" video driver could start");

  // Full screen at the desktop's resolution; Alt+Enter turns it into a
  // resizable window of twice the picture's size, which --window starts
  // with. Where the renderer will be OpenGL's the window is made ready for
  // it, since SDL's OpenGL renderer would otherwise destroy it and make it
  // anew when the display opens.
  const Uint32 flags = (windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) | SDL_WINDOW_RESIZABLE;
  SDL_Window* handle = nullptr;
  if (choosedrawing(driver))
    handle = SDL_CreateWindow("pellum", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                              flags | SDL_WINDOW_OPENGL);
  if (handle == nullptr)
    handle =
        SDL_CreateWindow("pellum", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, flags);
  if (handle == nullptr)
    return nodisplay(std::string("could not open a window: ") + SDL_GetError());
  return handle;
}

void close(SDL_Window* handle) {
  SDL_DestroyWindow(handle);
  SDL_Quit();
}

void threadended() {
  SDL_TLSCleanup();
}

}  // namespace sdlstart
