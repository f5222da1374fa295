// The real display on Windows: DirectDraw's first interfaces (IDirectDraw,
// IDirectDrawSurface) in exclusive full-screen mode.
//
// The window asks for a 320x240 mode at 32 bits per pixel and makes a primary
// surface with a flipping chain of two back buffers. Where the mode is set,
// the demo writes the back buffer itself and the flip shows it at 1:1.
//
// Where the mode is not offered (most screens of today have no 320x240 mode)
// the primary is as large as the desktop. Then the demo writes a 320x240
// surface in system memory instead, and each flip scales it into the back
// buffer first: nearest-neighbour, the largest 4:3 rectangle that fits,
// centred, with black bars, so that the picture fills the screen with crisp
// pixels. The scaling is done here rather than by a stretching Blt, whose
// filtering is up to the driver.
//
// The screen can change under the demo: another program takes it (its own
// full-screen mode, a resolution change), or a monitor wakes up in another
// mode. DirectDraw then loses the surfaces, or (under Wine) leaves them as
// they were on a screen of another size. Each flip looks for either; from
// then on the demo's frames go to memory that is not shown, and as soon as
// the window is in front again the 320x240 mode is set again and the chain
// restored, or made anew (scaled) where the mode cannot be had. One record
// is logged for the loss and one for the return, however long it lasts.
//
// The display mode is left to DirectDraw to restore when its object is
// released.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: ddraw.h relies on its types.
#include <ddraw.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/window.h"

namespace display {

// Where the picture lies on the screen, in screen pixels.
struct placement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The largest rectangle of the picture's shape that fits a screen of
// `screenwidth` x `screenheight`, centred.
placement fitpicture(std::uint32_t width, std::uint32_t height, std::uint32_t screenwidth,
                     std::uint32_t screenheight);

class ddrawwindow final : public window {
 public:
  // Makes the DirectDraw object for the window `hwnd`; nullptr when
  // DirectDrawCreate fails, so that the caller can hand the demo no display
  // at all (a display that could not be created is not logged).
  static std::unique_ptr<ddrawwindow> open(HWND hwnd);
  ~ddrawwindow() override;
  ddrawwindow(const ddrawwindow&) = delete;
  ddrawwindow& operator=(const ddrawwindow&) = delete;

  bool createprimary(std::uint32_t width, std::uint32_t height) override;
  bool attachback() override;
  void destroy() override;
  bool lock(std::uint32_t*& bits, std::int32_t& pitch) override;
  void unlock() override;
  void flip() override;
  drawcontext* getdc() override;
  void releasedc(drawcontext* dc) override;

  // Whether the picture is scaled to the screen (the mode was not set).
  bool scaled() const { return picture_ != nullptr; }
  // The picture pixel under the screen position (x, y), rounded down and not
  // clamped; the position as it is while no display is open.
  POINT topicture(POINT screen) const;

 private:
  class context;

  ddrawwindow(HWND hwnd, IDirectDraw* dd);
  // The surface the demo draws into: the back buffer at 1:1, else the picture.
  IDirectDrawSurface* target() const { return picture_ != nullptr ? picture_ : back_; }
  // Scales the picture into the back buffer (scaled mode only); false when
  // the surfaces were lost.
  bool present();
  // The flipping chain in the current mode, and the picture surface when the
  // primary is not of the picture's size; dropchain releases them.
  bool makechain();
  bool makeback();
  void dropchain();
  // Looks for a lost surface or a screen whose size changed away from the
  // primary's; marks the display lost when it finds one.
  void watch();
  // Logs the loss (once) and sends the frames to memory from now on.
  void lose(const char* why);
  // Sets the mode again and restores or remakes the chain, when the window is
  // in front; logs the return.
  void recover();

  HWND hwnd_;
  IDirectDraw* dd_;
  IDirectDrawSurface* primary_ = nullptr;
  IDirectDrawSurface* back_ = nullptr;     // owned by the chain, never released by itself
  IDirectDrawSurface* picture_ = nullptr;  // the 320x240 surface when scaled
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t screenwidth_ = 0;
  std::uint32_t screenheight_ = 0;
  std::uint32_t screenbits_ = 0;
  placement place_;
  DDSURFACEDESC lockdesc_{};
  std::unique_ptr<context> dc_;

  // While lost: the frames are written here and not shown.
  bool lost_ = false;
  bool sparelocked_ = false;  // lock handed out `spare_`
  std::vector<std::uint32_t> spare_;
  // The screen's size as the system last reported it (0 before the first
  // look): a change of it is what tells of a mode change that leaves the
  // surfaces intact.
  int seenwidth_ = 0;
  int seenheight_ = 0;
  bool attempted_ = false;  // a recovery was tried since the loss
  DWORD lastattempt_ = 0;   // its tick
  bool logged_ = false;     // the loss was logged, so its return is too
  bool recovered_ = false;  // the display came back once
  DWORD recoveredat_ = 0;   // its tick
};

}  // namespace display
