// switchto TITLE: brings the top-level window titled TITLE to the front, as
// the task switcher (Alt+Tab) does: restored if it was minimised, raised and
// made the foreground window. Exits 0 when it is the foreground window, 1
// when it is not, 2 when there is no such window.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: switchto TITLE\n");
    return 2;
  }
  HWND window = FindWindowA(nullptr, argv[1]);
  if (window == nullptr) {
    std::fprintf(stderr, "switchto: no window titled '%s'\n", argv[1]);
    return 2;
  }
  SwitchToThisWindow(window, TRUE);
  SetForegroundWindow(window);
  BringWindowToTop(window);
  if (GetForegroundWindow() != window) {
    std::fprintf(stderr, "switchto: '%s' is not the foreground window\n", argv[1]);
    return 1;
  }
  return 0;
}
