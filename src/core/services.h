// Input, clock and priority services that the demo core polls.
//
// The core calls the free functions below; they forward to whichever
// `services` implementation is installed: the SDL one for the real program,
// the scripted one for tests and the replay tool.
#pragma once

#include <cstdint>

namespace platform {

// Key codes, as the Windows virtual-key codes that the demo's keys always had.
namespace vk {
inline constexpr int escape = 0x1B;
inline constexpr int f = 0x46;
inline constexpr int digit0 = 0x30;  // digit k is digit0 + k
inline constexpr int a = 0x41;
inline constexpr int s = 0x53;
inline constexpr int d = 0x44;
}  // namespace vk

struct point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class services {
 public:
  virtual ~services() = default;

  // Brings input up to date; the frame loop calls it once at the top of every pass.
  virtual void pump() = 0;
  // True while the key with virtual-key code `code` is held down right now.
  virtual bool keydown(int code) = 0;
  // Cursor position in the 320x240 picture's pixels, not clamped.
  virtual point cursorpos() = 0;
  virtual void showcursor(bool show) = 0;
  // Milliseconds, 32-bit, wrapping.
  virtual std::uint32_t clock() = 0;
  // Raises the calling thread's priority; on failure returns false and sets `error`.
  virtual bool raisepriority(int& error) = 0;
};

// Installs the services the free functions use; returns the previous ones.
services* use(services* s);

void pump();
bool keydown(int code);
point cursorpos();
void showcursor(bool show);
std::uint32_t timegettime();
bool raisepriority(int& error);

}  // namespace platform
