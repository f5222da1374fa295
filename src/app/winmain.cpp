// The program on Windows: the dialog application gives the demo its window;
// the demo takes the screen with DirectDraw and the program ends with it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>

#include "core/bitmapreader.h"
#include "core/errorlog.h"
#include "demo/demomain.h"
#include "win32/ddrawwindow.h"
#include "win32/shell.h"
#include "win32/win32bitmap.h"
#include "win32/win32services.h"

namespace {

void rundemo(HWND window) {
  // No DirectDraw at all: the demo runs without a display, as it does when
  // one cannot be opened, and nothing is logged for it.
  const std::unique_ptr<display::ddrawwindow> screen = display::ddrawwindow::open(window);
  platform::win32services services(screen.get());
  platform::use(&services);
  demomain(screen.get());
  platform::use(nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Deleted before anything can fail, so that any record of why the program
  // ended is this run's.
  logdelete();
  // Screen pixels, not pixels scaled for the desktop's DPI setting: the
  // cursor and the full-screen surfaces are measured in them.
  SetProcessDPIAware();
  platform::usebitmapreader(platform::win32readbitmap);
  return shell::run(instance, rundemo);
}
