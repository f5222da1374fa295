// The display went away, at start-up or while the demo ran (the X server
// ended, or the connection to it broke). Xlib reports that to the handler
// installed here and then exits the process whatever the handler does, so the
// handler says why in the log and on stderr and ends the program itself with
// status 1.
#include "sdl/displaywatch.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/errorlog.h"

namespace sdlstart {
namespace {

using xioerrorhandler = int (*)(void* display);
using xsetioerrorhandler = xioerrorhandler (*)(xioerrorhandler handler);
using xdisplaystring = const char* (*)(void* display);

xdisplaystring displayname = nullptr;

int displaylost(void* display) {
  const char* name = display != nullptr && displayname != nullptr ? displayname(display) : nullptr;
  const std::string reason =
      std::string("connection to X server \"") + (name != nullptr ? name : "?") + "\" broken";
  logerr("display lost: " + reason);
  std::fprintf(stderr, "pellum: display lost: %s\n", reason.c_str());
  std::exit(EXIT_FAILURE);
}

}  // namespace

// SDL 2 leaves Xlib's default I/O error handler in place, which prints a
// line and exits with status 1, so a lost X server would end the demo with
// nothing in the log. SDL gives no access to the handler, but the process
// has one Xlib, the one SDL's X11 driver uses, and the handler is Xlib's
// for every connection.
void watchdisplay() {
  // Kept loaded for the life of the process, as the handler is.
  void* xlib = SDL_LoadObject("libX11.so.6");
  if (xlib == nullptr) return;
  auto sethandler =
      reinterpret_cast<xsetioerrorhandler>(SDL_LoadFunction(xlib, "XSetIOErrorHandler"));
  displayname = reinterpret_cast<xdisplaystring>(SDL_LoadFunction(xlib, "XDisplayString"));
  if (sethandler != nullptr) sethandler(displaylost);
}

}  // namespace sdlstart
