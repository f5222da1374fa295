/*
 * Puts the Win32 keyboard, cursor, clock and priority calls behind the services interface. pump()
 * should run once per frame before keydown(), because Escape's press is taken only from the
 * keyboard messages that pump() drains.
 */
#include "win32/win32services.h"

#include <mmsystem.h>

#include "win32/priority.h"

namespace platform {

win32services::win32services(const display::ddrawwindow* window) : window_(window) {}

void win32services::pump() {
  // Cleared first, so Escape stays held only for a press seen in this pump.
  escapepressed_ = false;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) != 0) {
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) escapepressed_ = true;
  }
}

bool win32services::keydown(int code) {
  if (code == vk::escape && escapepressed_) return true;
  // The high bit of the result means the key is down right now; the unsigned cast keeps the test
  // off the sign of a short.
  return (static_cast<unsigned short>(GetAsyncKeyState(code)) & 0x8000) != 0;
}

point win32services::cursorpos() {
  POINT p{0, 0};
  GetCursorPos(&p);  // on failure the origin, as the call leaves it
  if (window_ != nullptr) p = window_->topicture(p);
  return {static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
}

void win32services::showcursor(bool show) {
  ShowCursor(show ? TRUE : FALSE);
}

std::uint32_t win32services::clock() {
  return timeGetTime();
}

bool win32services::raisepriority(int& error) {
  return raisethreadpriority(error);
}

}  // namespace platform
