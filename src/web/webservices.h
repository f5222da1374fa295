// Input and clock of the web page, for the demo core (core/services.h).
//
// Implemented: keys and mouse through Emscripten's html5.h events on the
// page; the cursor in the 320x240 picture's pixels, measured from the
// canvas wherever it is scaled to (a cursor off the canvas gives pixels
// outside the picture, as on the desktop); touch: a finger aims the camera
// as the cursor does, and a tap (a short touch that hardly moved) drops a
// medium stone in the next frame, as S does; the clock from
// emscripten_get_now; the cursor hidden over the page while the demo runs.
// A browser tab has no thread priority to raise: that always succeeds.
//
// The page can also be driven by a script instead (its tests replay the
// golden scripts in it): scripted() then gives each frame's clock, cursor
// and keys, and the page's own input is ignored.
#pragma once

#include <bitset>
#include <cstdint>

#include "core/services.h"

namespace platform {

class webservices final : public services {
 public:
  // Listens to the page's events, the canvas with the CSS selector `canvas`
  // giving the picture's place.
  explicit webservices(const char* canvas);
  ~webservices() override;
  webservices(const webservices&) = delete;
  webservices& operator=(const webservices&) = delete;

  void pump() override;
  bool keydown(int code) override;
  point cursorpos() override;
  void showcursor(bool show) override;
  std::uint32_t clock() override;
  bool raisepriority(int& error) override;

  // From now on every frame's input is the last scripted() one.
  void scripted(std::uint32_t clock, std::int32_t x, std::int32_t y, const std::bitset<256>& keys);

  // The event handlers' side: a key by its virtual-key code, the cursor in
  // the window's CSS pixels, a touch.
  void press(int code, bool down);
  void release();  // every key up: the page lost the focus
  void movecursor(double clientx, double clienty);
  void touchstart(double clientx, double clienty, double ms);
  void touchend(double clientx, double clienty, double ms);

 private:
  const char* canvas_;
  std::bitset<256> held_;     // down now
  std::bitset<256> pressed_;  // went down since the last pump
  std::bitset<256> seen_;     // what keydown() answers until the next pump
  point cursor_;
  bool tapwaiting_ = false;  // a tap not yet seen by a frame
  bool tapping_ = false;     // the frame being made sees a tap
  double touchx_ = 0, touchy_ = 0, touchms_ = 0;

  bool scripted_ = false;
  std::uint32_t scriptclock_ = 0;
  point scriptcursor_;
  std::bitset<256> scriptkeys_;
};

// The virtual-key code (core/services.h) of a key event's `key` (the
// character the key types, as the keyboard layout has it) and `code` (the
// physical key): letters by the character they type, digits and Escape by
// either; -1 for the keys the demo does not use.
int vkofkey(const char* key, const char* code);

// A position `client` CSS pixels from the window's edge, on a canvas `start`
// to `start + size` CSS pixels across that shows `pixels` picture pixels:
// the picture pixel under it, rounded down; held at the 32-bit range's
// edges (or 0 for an empty canvas) where it would fall outside it.
std::int32_t topicture(double client, double start, double size, std::uint32_t pixels);

}  // namespace platform
