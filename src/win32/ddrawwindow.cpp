#include "win32/ddrawwindow.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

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
    if (surface_->Lock(nullptr, &desc_, flags, nullptr) != DD_OK || desc_.lpSurface == nullptr)
      surface_ = nullptr;
  }
  ~locked() {
    if (surface_ != nullptr) surface_->Unlock(nullptr);
  }
  locked(const locked&) = delete;
  locked& operator=(const locked&) = delete;

  bool ok() const { return surface_ != nullptr; }
  unsigned char* row(std::uint32_t y) const {
    return static_cast<unsigned char*>(desc_.lpSurface) + std::ptrdiff_t{desc_.lPitch} * y;
  }
  std::uint32_t width() const { return desc_.dwWidth; }
  std::uint32_t height() const { return desc_.dwHeight; }

 private:
  IDirectDrawSurface* surface_;
  DDSURFACEDESC desc_{};
};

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
    screenwidth_ = width;
    screenheight_ = height;
    screenbits_ = 32;
  }
  width_ = width;
  height_ = height;
  place_ = fitpicture(width, height, screenwidth_, screenheight_);
  return true;
}

bool ddrawwindow::attachback() {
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

void ddrawwindow::destroy() {
  if (picture_ != nullptr) picture_->Release();
  picture_ = nullptr;
  if (primary_ != nullptr) {
    primary_->DeleteAttachedSurface(0, nullptr);
    primary_->Release();
  }
  primary_ = nullptr;
  back_ = nullptr;
  if (dd_ != nullptr) dd_->Release();
  dd_ = nullptr;
  width_ = height_ = 0;
  screenwidth_ = screenheight_ = screenbits_ = 0;
  place_ = {};
}

bool ddrawwindow::lock(std::uint32_t*& bits, std::int32_t& pitch) {
  IDirectDrawSurface* surface = target();
  if (surface == nullptr) return false;
  lockdesc_ = {};
  lockdesc_.dwSize = sizeof lockdesc_;
  if (surface->Lock(nullptr, &lockdesc_, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) != DD_OK)
    return false;
  bits = static_cast<std::uint32_t*>(lockdesc_.lpSurface);
  pitch = static_cast<std::int32_t>(lockdesc_.lPitch);
  return true;
}

void ddrawwindow::unlock() {
  if (IDirectDrawSurface* surface = target()) surface->Unlock(nullptr);
}

void ddrawwindow::present() {
  if (screenbits_ != 32) {
    // A desktop in another pixel format: DirectDraw converts and stretches.
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0;
    back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    RECT to{place_.x, place_.y, place_.x + place_.width, place_.y + place_.height};
    back_->Blt(&to, picture_, nullptr, DDBLT_WAIT, nullptr);
    return;
  }

  const locked from(picture_, DDLOCK_WAIT | DDLOCK_READONLY);
  const locked to(back_, DDLOCK_WAIT | DDLOCK_WRITEONLY);
  if (!from.ok() || !to.ok()) return;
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
}

void ddrawwindow::flip() {
  if (primary_ == nullptr) return;
  if (picture_ != nullptr && back_ != nullptr) present();
  primary_->Flip(nullptr, DDFLIP_WAIT);
}

drawcontext* ddrawwindow::getdc() {
  IDirectDrawSurface* surface = target();
  HDC dc = nullptr;
  if (surface == nullptr || surface->GetDC(&dc) != DD_OK || dc == nullptr) return nullptr;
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
