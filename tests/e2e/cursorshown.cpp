// Tells whether the X pointer shows a cursor image right now, as the X server
// draws it: exits 0 and prints "visible" when any pixel of the current cursor
// is not fully transparent, 1 and "hidden" when all are, 2 on error.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("cursorshown: cannot open the display\n", stderr);
    return 2;
  }
  int eventbase = 0;
  int errorbase = 0;
  if (!XFixesQueryExtension(display, &eventbase, &errorbase)) {
    std::fputs("cursorshown: the X server has no XFIXES extension\n", stderr);
    XCloseDisplay(display);
    return 2;
  }
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (image == nullptr) {
    std::fputs("cursorshown: no cursor image\n", stderr);
    XCloseDisplay(display);
    return 2;
  }
  // Each pixel is ARGB in the low 32 bits of an unsigned long.
  bool visible = false;
  const long count = long{image->width} * image->height;
  for (long i = 0; i < count && !visible; ++i) visible = ((image->pixels[i] >> 24) & 0xFF) != 0;
  std::printf("%s %ux%u\n", visible ? "visible" : "hidden", image->width, image->height);
  XFree(image);
  XCloseDisplay(display);
  return visible ? 0 : 1;
}
