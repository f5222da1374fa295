#include "win32/ddrawwindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/errorlog.h"

namespace display {
namespace {

// Rounds a / b down (b > 0), also for a negative a.
std::int64_t floordiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// A locked surface, unlocked when it goes out of scope.
class locked {
 public:
  locked(IDirectDrawSurface* surface, DWORD flags) : surface_(surface) {
    desc_.dwSize = sizeof desc_;
    result_ = surface_->Lock(nullptr, &desc_, flags, nullptr);
    if (result_ != DD_OK || desc_.lpSurface == nullptr) surface_ = nullptr;
  }
  ~locked() {
    if (surface_ != nullptr) surface_->Unlock(nullptr);
  }
  locked(const locked&) = delete;
  locked& operator=(const locked&) = delete;

  bool ok() const { return surface_ != nullptr; }
  bool lost() const { return result_ == DDERR_SURFACELOST; }
  unsigned char* row(std::uint32_t y) const {
    return static_cast<unsigned char*>(desc_.lpSurface) + std::ptrdiff_t{desc_.lPitch} * y;
  }
  std::uint32_t width() const { return desc_.dwWidth; }
  std::uint32_t height() const { return desc_.dwHeight; }

 private:
  IDirectDrawSurface* surface_;
  HRESULT result_ = DD_OK;
  DDSURFACEDESC desc_{};
};

// The screen's size as the window system reports it now.
void screensize(int& width, int& height) {
  width = GetSystemMetrics(SM_CXSCREEN);
  height = GetSystemMetrics(SM_CYSCREEN);
}

// Recovery is tried at most this often while it fails.
constexpr DWORD retryms = 500;
// A loss this soon after a return is not logged again (nor its return): a
// display that comes and goes would otherwise fill the log.
constexpr DWORD relapsems = 2000;

}  // namespace

// TextOutA on a drawing context that DirectDraw lends for the surface: the
// context's defaults give the system font, black on an opaque white box.
class ddrawwindow::context final : public drawcontext {
 public:
  HDC dc = nullptr;
  void textout(int x, int y, std::string_view text) override {
    TextOutA(dc, x, y, text.data(), static_cast<int>(text.size()));
  }
};

placement fitpicture(std::uint32_t width, std::uint32_t height, std::uint32_t screenwidth,
                     std::uint32_t screenheight) {
  placement p;
  if (width == 0 || height == 0) return p;
  const std::uint64_t sw = screenwidth;
  const std::uint64_t sh = screenheight;
  if (sw * height >= sh * width) {  // the screen is wider than the picture: bars left and right
    p.height = static_cast<std::int32_t>(sh);
    p.width = static_cast<std::int32_t>(sh * width / height);
  } else {  // bars above and below
    p.width = static_cast<std::int32_t>(sw);
    p.height = static_cast<std::int32_t>(sw * height / width);
  }
  p.x = static_cast<std::int32_t>((sw - static_cast<std::uint64_t>(p.width)) / 2);
  p.y = static_cast<std::int32_t>((sh - static_cast<std::uint64_t>(p.height)) / 2);
  return p;
}

std::unique_ptr<ddrawwindow> ddrawwindow::open(HWND hwnd) {
  IDirectDraw* dd = nullptr;
  if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK || dd == nullptr) return nullptr;
  return std::unique_ptr<ddrawwindow>(new ddrawwindow(hwnd, dd));
}

ddrawwindow::ddrawwindow(HWND hwnd, IDirectDraw* dd) : hwnd_(hwnd), dd_(dd) {}

ddrawwindow::~ddrawwindow() {
  destroy();
}

bool ddrawwindow::createprimary(std::uint32_t width, std::uint32_t height) {
  // Surfaces of an earlier opening go; the DirectDraw object is made anew
  // if an earlier destroy released it.
  if (primary_ != nullptr) {
    IDirectDraw* dd = dd_;
    dd_ = nullptr;  // kept across the destroy
    destroy();
    dd_ = dd;
  }
  if (dd_ == nullptr && (DirectDrawCreate(nullptr, &dd_, nullptr) != DD_OK || dd_ == nullptr)) {
    dd_ = nullptr;
    return false;
  }
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;

  // Both results are ignored: whether the mode was set shows in the size of
  // the primary surface.
  dd_->SetCooperativeLevel(hwnd_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
  dd_->SetDisplayMode(width, height, 32);

  width_ = width;
  height_ = height;
  if (!makechain()) {
    width_ = height_ = 0;
    return false;
  }
  return true;
}

bool ddrawwindow::makechain() {
  DDSURFACEDESC create{};
  create.dwSize = sizeof create;
  create.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  create.dwBackBufferCount = 2;
  create.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  if (dd_->CreateSurface(&create, &primary_, nullptr) != DD_OK || primary_ == nullptr) {
    primary_ = nullptr;
    return false;
  }

  DDSURFACEDESC shown{};
  shown.dwSize = sizeof shown;
  if (primary_->GetSurfaceDesc(&shown) == DD_OK && shown.dwWidth != 0 && shown.dwHeight != 0) {
    screenwidth_ = shown.dwWidth;
    screenheight_ = shown.dwHeight;
    screenbits_ = shown.ddpfPixelFormat.dwRGBBitCount;
  } else {  // no size to go by: taken as the mode asked for
    screenwidth_ = width_;
    screenheight_ = height_;
    screenbits_ = 32;
  }
  place_ = fitpicture(width_, height_, screenwidth_, screenheight_);
  // What the system says now is the size to watch for changes from, even if
  // it has not caught up with the mode just set: a change made by another
  // program shows as a change of it.
  screensize(seenwidth_, seenheight_);
  return true;
}

bool ddrawwindow::attachback() {
  return makeback();
}

bool ddrawwindow::makeback() {
  if (primary_ == nullptr) return false;
  DDSCAPS caps{};
  caps.dwCaps = DDSCAPS_BACKBUFFER;
  if (primary_->GetAttachedSurface(&caps, &back_) != DD_OK || back_ == nullptr) {
    back_ = nullptr;
    return false;
  }
  if (screenwidth_ == width_ && screenheight_ == height_) return true;

  // The mode was not set: the demo draws into a picture-sized surface in
  // system memory, in the pixel format it writes.
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = width_;
  desc.dwHeight = height_;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
  desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
  desc.ddpfPixelFormat.dwRGBBitCount = 32;
  desc.ddpfPixelFormat.dwRBitMask = 0x00FF0000;
  desc.ddpfPixelFormat.dwGBitMask = 0x0000FF00;
  desc.ddpfPixelFormat.dwBBitMask = 0x000000FF;
  if (dd_->CreateSurface(&desc, &picture_, nullptr) != DD_OK || picture_ == nullptr) {
    picture_ = nullptr;
    back_ = nullptr;
    return false;
  }
  return true;
}

void ddrawwindow::dropchain() {
  if (picture_ != nullptr) picture_->Release();
  picture_ = nullptr;
  if (primary_ != nullptr) {
    primary_->DeleteAttachedSurface(0, nullptr);
    primary_->Release();
  }
  primary_ = nullptr;
  back_ = nullptr;
}

void ddrawwindow::destroy() {
  dropchain();
  if (dd_ != nullptr) dd_->Release();
  dd_ = nullptr;
  width_ = height_ = 0;
  screenwidth_ = screenheight_ = screenbits_ = 0;
  place_ = {};
  lost_ = sparelocked_ = logged_ = attempted_ = recovered_ = false;
  seenwidth_ = seenheight_ = 0;
}

bool ddrawwindow::lock(std::uint32_t*& bits, std::int32_t& pitch) {
  if (lost_) {
    // Nothing is shown until the display is back; the frame still has a
    // place to go, so that the demo carries on as before.
    spare_.resize(std::size_t{width_} * height_);
    bits = spare_.data();
    pitch = static_cast<std::int32_t>(width_ * 4);
    sparelocked_ = true;
    return true;
  }
  IDirectDrawSurface* surface = target();
  if (surface == nullptr) return false;
  lockdesc_ = {};
  lockdesc_.dwSize = sizeof lockdesc_;
  const HRESULT result =
      surface->Lock(nullptr, &lockdesc_, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
  if (result == DDERR_SURFACELOST) {
    lose("surfaces lost");
    return lock(bits, pitch);
  }
  if (result != DD_OK) return false;
  bits = static_cast<std::uint32_t*>(lockdesc_.lpSurface);
  pitch = static_cast<std::int32_t>(lockdesc_.lPitch);
  return true;
}

void ddrawwindow::unlock() {
  if (sparelocked_) {
    sparelocked_ = false;
    return;
  }
  if (IDirectDrawSurface* surface = target()) surface->Unlock(nullptr);
}

bool ddrawwindow::present() {
  if (screenbits_ != 32) {
    // A desktop in another pixel format: DirectDraw converts and stretches.
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0;
    const HRESULT cleared =
        back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    RECT to{place_.x, place_.y, place_.x + place_.width, place_.y + place_.height};
    const HRESULT drawn = back_->Blt(&to, picture_, nullptr, DDBLT_WAIT, nullptr);
    return cleared != DDERR_SURFACELOST && drawn != DDERR_SURFACELOST;
  }

  const locked from(picture_, DDLOCK_WAIT | DDLOCK_READONLY);
  const locked to(back_, DDLOCK_WAIT | DDLOCK_WRITEONLY);
  if (!from.ok() || !to.ok()) return !from.lost() && !to.lost();
  const std::uint32_t sw = std::min(to.width(), screenwidth_);
  const std::uint32_t sh = std::min(to.height(), screenheight_);
  const auto px = static_cast<std::uint32_t>(place_.x);
  const auto py = static_cast<std::uint32_t>(place_.y);
  const auto pw = static_cast<std::uint32_t>(place_.width);
  const auto ph = static_cast<std::uint32_t>(place_.height);

  // One screen row is built from a picture row and copied to every screen
  // row that shows it; the back buffer is only written, never read.
  std::vector<std::uint32_t> line(sw, 0);
  const std::size_t bytes = std::size_t{sw} * 4;
  std::uint32_t built = UINT32_MAX;  // the picture row in `line`
  for (std::uint32_t y = 0; y < sh; ++y) {
    auto* dst = to.row(y);
    if (y < py || y >= py + ph) {
      std::memset(dst, 0, bytes);
      continue;
    }
    const auto sy = static_cast<std::uint32_t>(std::uint64_t{y - py} * height_ / ph);
    if (sy != built) {
      const auto* src = reinterpret_cast<const std::uint32_t*>(from.row(sy));
      for (std::uint32_t x = 0; x < pw && px + x < sw; ++x)
        line[px + x] = src[std::uint64_t{x} * width_ / pw];
      built = sy;
    }
    std::memcpy(dst, line.data(), bytes);
  }
  return true;
}

void ddrawwindow::flip() {
  if (dd_ == nullptr || width_ == 0) return;
  if (!lost_) watch();
  if (lost_) {
    recover();  // this frame is not shown; the next goes to the screen if it is back
    return;
  }
  if (picture_ != nullptr && back_ != nullptr && !present()) {
    lose("surfaces lost");
    return;
  }
  if (primary_->Flip(nullptr, DDFLIP_WAIT) == DDERR_SURFACELOST) lose("surfaces lost");
}

void ddrawwindow::watch() {
  if (primary_ == nullptr) return;
  if (primary_->IsLost() == DDERR_SURFACELOST) {
    lose("surfaces lost");
    return;
  }
  // A mode changed by another program need not lose the surfaces (it does
  // not under Wine): then the screen is simply no longer the primary's size.
  // Only a change of the reported size counts, so that a system that is
  // slow to report the mode this program set is not taken for a loss.
  int width = 0;
  int height = 0;
  screensize(width, height);
  if (width == seenwidth_ && height == seenheight_) return;
  seenwidth_ = width;
  seenheight_ = height;
  if (width <= 0 || height <= 0) return;  // no answer
  if (static_cast<std::uint32_t>(width) == screenwidth_ &&
      static_cast<std::uint32_t>(height) == screenheight_)
    return;
  char why[48];
  std::snprintf(why, sizeof why, "screen now %dx%d", width, height);
  lose(why);
}

void ddrawwindow::lose(const char* why) {
  if (lost_) return;
  lost_ = true;
  attempted_ = false;
  logged_ = !(recovered_ && GetTickCount() - recoveredat_ < relapsems);
  if (logged_) logerr(std::string("display lost: ") + why);
}

void ddrawwindow::recover() {
  // Setting a mode is for the program in front; behind another one the
  // frames keep going to memory until the window is activated again.
  if (GetForegroundWindow() != hwnd_) return;
  const DWORD now = GetTickCount();
  if (attempted_ && now - lastattempt_ < retryms) return;
  attempted_ = true;
  lastattempt_ = now;

  // DirectDraw may have missed a mode set by another program (Wine keeps the
  // mode it set itself, and would take ours as still set and do nothing):
  // it is told the screen's mode first, then ours is set from there.
  int width = 0;
  int height = 0;
  screensize(width, height);
  DDSURFACEDESC mode{};
  mode.dwSize = sizeof mode;
  if (width > 0 && height > 0 && dd_->GetDisplayMode(&mode) == DD_OK &&
      (mode.dwWidth != static_cast<DWORD>(width) || mode.dwHeight != static_cast<DWORD>(height)))
    dd_->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                        mode.ddpfPixelFormat.dwRGBBitCount);
  // The result is ignored, as at the start: where the mode cannot be had,
  // the chain is made anew in the mode the screen has, and scaled.
  dd_->SetDisplayMode(width_, height_, 32);

  // The chain is restored where it still fits the mode; where it does not,
  // or cannot be restored, it is made anew.
  mode = {};
  mode.dwSize = sizeof mode;
  const bool fits = primary_ != nullptr && dd_->GetDisplayMode(&mode) == DD_OK &&
                    mode.dwWidth == screenwidth_ && mode.dwHeight == screenheight_ &&
                    mode.ddpfPixelFormat.dwRGBBitCount == screenbits_;
  const bool restored = fits && primary_->Restore() == DD_OK &&
                        (picture_ == nullptr || picture_->IsLost() != DDERR_SURFACELOST ||
                         picture_->Restore() == DD_OK);
  if (restored) {
    screensize(seenwidth_, seenheight_);
  } else {
    dropchain();
    if (!makechain() || !makeback()) {
      dropchain();  // tried again on a later frame
      return;
    }
  }

  lost_ = false;
  recovered_ = true;
  recoveredat_ = GetTickCount();
  if (!logged_) return;
  char text[64];
  if (picture_ == nullptr)
    std::snprintf(text, sizeof text, "display restored: %ux%u mode", width_, height_);
  else
    std::snprintf(text, sizeof text, "display restored: scaled to %ux%u", screenwidth_,
                  screenheight_);
  logmsg(text);
}

drawcontext* ddrawwindow::getdc() {
  if (lost_) return nullptr;
  IDirectDrawSurface* surface = target();
  HDC dc = nullptr;
  if (surface == nullptr) return nullptr;
  const HRESULT result = surface->GetDC(&dc);
  if (result == DDERR_SURFACELOST) lose("surfaces lost");
  if (result != DD_OK || dc == nullptr) return nullptr;
  if (!dc_) dc_ = std::make_unique<context>();
  dc_->dc = dc;
  return dc_.get();
}

void ddrawwindow::releasedc(drawcontext* dc) {
  IDirectDrawSurface* surface = target();
  if (surface == nullptr || dc == nullptr || dc != dc_.get() || dc_->dc == nullptr) return;
  surface->ReleaseDC(dc_->dc);
  dc_->dc = nullptr;
}

POINT ddrawwindow::topicture(POINT screen) const {
  if (primary_ == nullptr || place_.width <= 0 || place_.height <= 0) return screen;
  POINT p;
  p.x = clamp32(floordiv((std::int64_t{screen.x} - place_.x) * width_, place_.width));
  p.y = clamp32(floordiv((std::int64_t{screen.y} - place_.y) * height_, place_.height));
  return p;
}

}  // namespace display
