// The program: reads its command line, makes the full-screen window (or a
// plain one with --window), runs the demo in it, and exits when the demo ends.
// SDL's own start and end are the SDL layer's (sdl/sdlstart.h); this file
// only puts the layers together. SDL.h, which the SDL layer's headers bring
// in, leaves main as it is: sdlstart::open tells SDL the program is ready.
#define SDL_MAIN_HANDLED

#include <cerrno>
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
#include "core/pngwrite.h"
#include "core/screenshot.h"
#include "demo/backgroundloader.h"
#include "demo/demomain.h"
#include "demo/ripples.h"
#include "demo/texture.h"
#include "sdl/sdlimage.h"
#include "sdl/sdlservices.h"
#include "sdl/sdlstart.h"
#include "sdl/sdlwindow.h"

// The drop record keeps the layout it has always had: 20 bytes, x z r v time.
static_assert(sizeof(ripple) == 20 && offsetof(ripple, x) == 0 && offsetof(ripple, z) == 4 &&
                  offsetof(ripple, r) == 8 && offsetof(ripple, v) == 12 &&
                  offsetof(ripple, time) == 16,
              "ripple: 20, ofsX=0, ofsZ=4, ofsR=8, ofsV=12, ofsTime=16");

namespace {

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
      pngwrite::write(file.stream, picture.data(), window.width(), window.height(), error);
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

  // Deleted before anything can fail, so that any record of why the program
  // ended is this run's.
  logdelete();
  SDL_Window* handle = sdlstart::open(opt.window);
  if (handle == nullptr) return EXIT_FAILURE;

  {
    display::sdlwindow window(handle);
    // A picture dropped on the window is read beside the frame loop, which
    // goes on drawing, and becomes the wall from the frame after it is
    // whole; a newer drop replaces one still being read. One that cannot be
    // read leaves the wall as it is, and the log says why.
    // The reader's thread hands SDL's error text for it back as it ends.
    backgroundloader dropped([] { sdlstart::threadended(); });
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

  sdlstart::close(handle);
  return EXIT_SUCCESS;
}
