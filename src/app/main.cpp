// The program: reads its command line, makes the full-screen window (or a
// plain one with --window), runs the demo in it, and exits when the demo ends.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/cmdline.h"
#include "core/errorlog.h"
#include "core/paths.h"
#include "core/screenshot.h"
#include "demo/backgroundloader.h"
#include "demo/demomain.h"
#include "demo/ripples.h"
#include "demo/texture.h"
#include "pngwrite.h"
#include "sdl/sdlimage.h"
#include "sdl/sdlservices.h"
#include "sdl/sdlwindow.h"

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
  logerr("no display: " + reason);
  std::fprintf(stderr, "pellum: no display available: %s (is DISPLAY or WAYLAND_DISPLAY set?)\n",
               reason.c_str());
  SDL_Quit();
  return EXIT_FAILURE;
}

// The display went away, at start-up or while the demo ran (the X server
// ended, or the connection to it broke). Xlib reports that to the handler installed below
// and then exits the process whatever the handler does, so the handler says
// why in the log and on stderr and ends the program itself with status 1.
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

// SDL 2 leaves Xlib's default I/O error handler in place, which prints a
// line and exits with status 1, so a lost X server would end the demo with
// nothing in the log. SDL gives no access to the handler, but the process
// has one Xlib, the one SDL's X11 driver uses, and the handler is Xlib's
// for every connection: ours is installed there before SDL connects, since
// the server can go while SDL starts up.
void watchdisplay() {
  // Kept loaded for the life of the process, as the handler is.
  void* xlib = SDL_LoadObject("libX11.so.6");
  if (xlib == nullptr) return;
  auto sethandler =
      reinterpret_cast<xsetioerrorhandler>(SDL_LoadFunction(xlib, "XSetIOErrorHandler"));
  displayname = reinterpret_cast<xdisplaystring>(SDL_LoadFunction(xlib, "XDisplayString"));
  if (sethandler != nullptr) sethandler(displaylost);
}

// Where SDL can draw the window without OpenGL, it does: on X11 its software
// renderer puts the picture into the window's own X image, and the stand-in
// drivers, which show nothing, keep it in memory. On X11, Mesa's GLX reads a
// reply that never came when the X server goes away while OpenGL starts up
// (Mesa 22.3 under SDL 2.26: glXChooseVisual from SDL's OpenGL set-up, in
// SDL_CreateWindow for a window made ready for OpenGL or in
// SDL_CreateRenderer for the OpenGL renderer), and the program would die of
// SIGSEGV instead of ending through the handler above. The window's surface
// is kept off OpenGL too: SDL would otherwise back it with an OpenGL texture
// and make the window anew. A user's own SDL_RENDER_DRIVER or
// SDL_FRAMEBUFFER_ACCELERATION still decides.
// Returns whether the window is to be made ready for OpenGL.
bool choosedrawing(const char* driver) {
  if (SDL_strcasecmp(driver, "x11") == 0 || standin(driver)) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  const char* render = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return render == nullptr || SDL_strcasecmp(render, "software") != 0;
}

constexpr const char* help =
    "Shows a picture on a wall behind rippling water, traced in real time.\n"
    "\n"
    "  --window            start in a window instead of full screen\n"
    "  --background FILE   the picture on the wall (default: background.bmp in the\n"
    "                      working directory)\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "Keys: A, S, D drop stones, 1-9 set the interlace step, F (held) shows the\n"
    "frame rate, F12 saves the frame as pellum-YYYYMMDD-HHMMSS.png in the pictures\n"
    "folder (else the working directory), Alt+Enter switches between full screen\n"
    "and a window, Escape ends. A picture dropped on the window goes on the wall.\n"
    "\n"
    "Exit status: 0 done, 1 no display, 2 bad usage.\n";

// F12: the picture the last flip showed, 320x240 as the frame was made, not
// as the window scales it, written as a PNG file; the log says where, or why
// not, and why the pictures folder was not looked up when user-dirs.dirs is
// there but was passed over.
void savescreenshot(const display::sdlwindow& window) {
  const std::vector<std::uint32_t>& picture = window.shown();
  if (picture.empty()) return;
  screenshot::newfile file = screenshot::create();
  if (!file.userdirsproblem.empty())
    logerr("pictures folder not looked up: " + file.userdirsproblem);
  if (file.stream == nullptr) {
    logerr("screenshot not written: " + file.error);
    return;
  }
  std::string error;
  bool written =
      replay::writepng(file.stream, picture.data(), window.width(), window.height(), error);
  if (std::fclose(file.stream) != 0 && written) {
    written = false;
    error = std::strerror(errno);
  }
  if (!written) {
    std::remove(file.path.c_str());
    logerr("screenshot not written: " + file.path + ": " + error);
    return;
  }
  logmsg("screenshot " + file.path);
}

int usageerror(const std::string& why) {
  std::fprintf(stderr, "pellum: %s; usage: %s\n", why.c_str(), cmdline::pellumusage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args = cmdline::words(argc, argv);
  const cmdline::parsed<cmdline::pellumoptions> parsed = cmdline::parsepellum(args);
  switch (parsed.what) {
    case cmdline::action::help:
      std::printf("usage: %s\n%s", cmdline::pellumusage, help);
      return EXIT_SUCCESS;
    case cmdline::action::version:
      std::printf("%s\n", cmdline::versionline("pellum").c_str());
      return EXIT_SUCCESS;
    case cmdline::action::usage:
      return usageerror(parsed.error);
    case cmdline::action::run:
      break;
  }
  const cmdline::pellumoptions& opt = parsed.opt;
  if (opt.background) {
    if (const std::string why = cmdline::unusablepicture(*opt.background); !why.empty())
      return usageerror("--background " + *opt.background + ": " + why);
  }
  // The default picture and the log's place: the working directory, or for an
  // installed program the installed picture and the user's state directory.
  const paths::placement placed = paths::settle();
  const std::string background = opt.background.value_or(placed.picture);

  SDL_SetMainReady();
  // A lost display must end the demo through the X I/O error handler, not by
  // SIGPIPE on a write to the closed connection.
  std::signal(SIGPIPE, SIG_IGN);
  // Deleted before anything can fail, so that any record of why the program
  // ended is this run's.
  logdelete();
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
  const Uint32 flags = (opt.window ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) | SDL_WINDOW_RESIZABLE;
  SDL_Window* handle = nullptr;
  if (choosedrawing(driver))
    handle = SDL_CreateWindow("pellum", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                              flags | SDL_WINDOW_OPENGL);
  if (handle == nullptr)
    handle =
        SDL_CreateWindow("pellum", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, flags);
  if (handle == nullptr)
    return nodisplay(std::string("could not open a window: ") + SDL_GetError());

  {
    display::sdlwindow window(handle);
    // A picture dropped on the window is read beside the frame loop, which
    // goes on drawing, and becomes the wall from the frame after it is
    // whole; a newer drop replaces one still being read. One that cannot be
    // read leaves the wall as it is, and the log says why.
    // SDL keeps its error text per thread and frees it only for threads it
    // made itself: the reader's thread hands it back as it ends.
    backgroundloader dropped([] { SDL_TLSCleanup(); });
    platform::sdlservices services(window);
    services.ondrop([&dropped](const char* path) { dropped.request(path); });
    services.onpumped([&dropped] {
      std::string path;
      if (dropped.finish(texture, path)) logmsg("background now " + path);
    });
    services.onscreenshot([&window] { savescreenshot(window); });
    platform::use(&services);
    platform::usebitmapreader(platform::sdlreadpicture);
    demomain(&window, background.c_str());
    // Escape (or the window closed) ends the demo at once: a picture still
    // being read is abandoned, which its reader notices within a row.
    dropped.stop();
    platform::use(nullptr);
  }

  SDL_DestroyWindow(handle);
  SDL_Quit();
  return EXIT_SUCCESS;
}
