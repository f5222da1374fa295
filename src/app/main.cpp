// The program: makes the full-screen window, runs the demo in it, and exits
// when the demo ends.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo/demomain.h"
#include "demo/errorlog.h"
#include "demo/ripples.h"
#include "display/sdlwindow.h"
#include "platform/sdlservices.h"

// The drop record keeps the layout it has always had: 20 bytes, x z r v time.
static_assert(sizeof(ripple) == 20 && offsetof(ripple, x) == 0 && offsetof(ripple, z) == 4 &&
                  offsetof(ripple, r) == 8 && offsetof(ripple, v) == 12 &&
                  offsetof(ripple, time) == 16,
              "ripple: 20, ofsX=0, ofsZ=4, ofsR=8, ofsV=12, ofsTime=16");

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
int nodisplay(std::string reason) {
  for (char& c : reason)
    if (c == '\n' || c == '\r') c = ' ';
  if (reason.empty()) reason = "unknown reason";
  logdelete();
  logerr("no display: " + reason);
  std::fprintf(stderr, "pellum: no display available: %s (is DISPLAY or WAYLAND_DISPLAY set?)\n",
               reason.c_str());
  SDL_Quit();
  return EXIT_FAILURE;
}

}  // namespace

int main() {
  SDL_SetMainReady();
  offerdrivers();
  if (SDL_Init(SDL_INIT_VIDEO) != 0)
    return nodisplay(std::string("SDL could not start video: ") + SDL_GetError());

  // A stand-in driver counts as a display only when the user asked for it.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || (standin(driver) && !userchosedriver()))
    return nodisplay(std::string("only SDL's invisible \"") + (driver ? driver : "?") +
                     "\" video driver could start");

  // Full screen at the desktop's resolution; Alt+Enter turns it into a
  // resizable window of twice the picture's size. The window is made ready
  // for OpenGL where that is there, since SDL's OpenGL renderer would
  // otherwise destroy it and make it anew when the display opens.
  const Uint32 flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE;
  SDL_Window* handle = SDL_CreateWindow("pellum", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        640, 480, flags | SDL_WINDOW_OPENGL);
  if (handle == nullptr)
    handle =
        SDL_CreateWindow("pellum", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, flags);
  if (handle == nullptr)
    return nodisplay(std::string("could not open a window: ") + SDL_GetError());

  {
    display::sdlwindow window(handle);
    platform::sdlservices services(window);
    platform::use(&services);
    demomain(&window);
    platform::use(nullptr);
  }

  SDL_DestroyWindow(handle);
  SDL_Quit();
  return EXIT_SUCCESS;
}
