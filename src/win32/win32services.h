// Input, clock and priority services on Win32: GetAsyncKeyState,
// GetCursorPos brought into the picture's pixels, ShowCursor, the multimedia
// timer's timeGetTime, and the thread priority.
//
// Keys read as held while GetAsyncKeyState sees them down at the moment of
// the call, with one exception: Escape also reads as held, until the next
// pump, when it went down at any moment since the previous pump. A quick tap,
// or a slow frame, can put both the press and the release between two reads,
// and the key that ends the demo must not be lost. The press is seen in the
// keyboard messages that reach the thread's queue (those of the focused
// window); pump() takes them out of the queue once per frame and dispatches
// none, so the dialog under the demo never acts on them. The other keys keep
// the plain rule, so a tap between two frames drops no stone.
#pragma once

#include "core/services.h"
#include "win32/ddrawwindow.h"

namespace platform {

class win32services final : public services {
 public:
  // `window` maps the cursor into the picture; with none (no display could
  // be made) the cursor's screen position is taken as it is.
  explicit win32services(const display::ddrawwindow* window);

  void pump() override;
  bool keydown(int code) override;
  point cursorpos() override;
  void showcursor(bool show) override;
  std::uint32_t clock() override;
  bool raisepriority(int& error) override;

 private:
  const display::ddrawwindow* window_;
  bool escapepressed_ = false;  // Escape went down since the previous pump
};

}  // namespace platform
