#include "core/gfxout.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/errorlog.h"
#include "core/simdpath.h"

// The frame conversion has a vector kernel per SIMD target (Google Highway's
// foreach_target compiles this file once for each; HWY_DYNAMIC_DISPATCH picks
// the best the processor has). It gives the bits of pixel(): the product
// channel * 255 formed in double precision and rounded to nearest-even once.
// Pixels whose channels lie within [-1, 1] take float lanes (pixelword-inl.h),
// the others double lanes; lanes whose product lies beyond +-2^31 (or is not
// a number) go through pixel() itself.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/gfxout.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/cvt32-inl.h"
#include "core/pixelword-inl.h"

HWY_BEFORE_NAMESPACE();
namespace gfxout {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR

// The scalar emulation: the reference loop.
void ConvertRow(const color4* src, std::uint32_t* dst, std::size_t count) {
  for (std::size_t x = 0; x < count; ++x) dst[x] = pixel(src[x]);
}

#else

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DF = hn::Rebind<float, D>;
using DI32 = hn::Rebind<std::int32_t, D>;
using DU32 = hn::Rebind<std::uint32_t, D>;

// lrint of every lane, as a 32-bit integer: the conversion that rounds in the
// current rounding mode (nearest-even: nothing changes it), as lrint does. A
// lane that does not fit gives 0x80000000 (cvt32-inl.h).
using cvt32::HWY_NAMESPACE::RoundToI32;

// Pixels src[0, count) to dst, two double lanes per channel: any channel.
void ConvertDouble(const color4* src, std::uint32_t* dst, std::size_t count) {
  const D d;
  const DF df;
  const DI32 di32;
  const DU32 du32;
  const std::size_t lanes = hn::Lanes(d);
  const auto k255 = hn::Set(d, 255.0);
  const auto indefinite = hn::Set(di32, std::numeric_limits<std::int32_t>::min());

  std::size_t x = 0;
  for (; x + lanes <= count; x += lanes) {
    hn::Vec<DF> r, g, b, w;
    hn::LoadInterleaved4(df, reinterpret_cast<const float*>(src + x), r, g, b, w);
    // lrint(c * 255.0): the exact double product rounded once.
    const auto cr = RoundToI32(hn::Mul(hn::PromoteTo(d, r), k255));
    const auto cg = RoundToI32(hn::Mul(hn::PromoteTo(d, g), k255));
    const auto cb = RoundToI32(hn::Mul(hn::PromoteTo(d, b), k255));
    // A product past the 32-bit range (or not a number): those pixels go
    // through pixel(), as does a lane that really is -2^31.
    if (!hn::AllFalse(di32, hn::Eq(hn::Min(hn::Min(cr, cg), cb), indefinite))) {
      for (std::size_t i = 0; i < lanes; ++i) dst[x + i] = pixel(src[x + i]);
      continue;
    }
    // Within the range the 32-bit result is the low half of lrint's.
    const auto ur = hn::BitCast(du32, cr);
    const auto ug = hn::BitCast(du32, cg);
    const auto ub = hn::BitCast(du32, cb);
    hn::StoreU(hn::Or(hn::Or(hn::ShiftLeft<16>(ur), hn::ShiftLeft<8>(ug)), ub), du32, dst + x);
  }
  for (; x < count; ++x) dst[x] = pixel(src[x]);
}

// The float lanes: twice as many as double ones, for pixels whose channels
// lie within [-1, 1] (pixelword-inl.h).
using DQ = hn::ScalableTag<float>;

void ConvertRow(const color4* src, std::uint32_t* dst, std::size_t count) {
  const DQ dq;
  const hn::RebindToUnsigned<decltype(dq)> du;
  const std::size_t lanes = hn::Lanes(dq);
  // A vector the float lanes cannot vouch for goes to the double lanes, and
  // so do the next few: pictures whose products lie near half an integer
  // (or beyond [-255, 255]) tend to have many of them.
  constexpr std::size_t retry = 16;  // vectors
  std::size_t x = 0;
  while (x + lanes <= count) {
    hn::Vec<decltype(dq)> r, g, b, w;
    hn::LoadInterleaved4(dq, reinterpret_cast<const float*>(src + x), r, g, b, w);
    auto sure = hn::FirstN(dq, lanes);
    const auto words = pixelword::HWY_NAMESPACE::Words(dq, r, g, b, sure);
    if (HWY_UNLIKELY(!hn::AllTrue(dq, sure))) {
      const std::size_t n = count - x < retry * lanes ? count - x : retry * lanes;
      ConvertDouble(src + x, dst + x, n);
      x += n;
      continue;
    }
    hn::StoreU(words, du, dst + x);
    x += lanes;
  }
  ConvertDouble(src + x, dst + x, count - x);
}

#endif  // HWY_TARGET

}  // namespace HWY_NAMESPACE
}  // namespace gfxout
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace gfxout {

HWY_EXPORT(ConvertRow);

namespace {

struct state {
  display::window* window = nullptr;  // set while open
  bool primary = false;
  bool back = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
state gfx;

}  // namespace

void init(display::window* window, std::uint32_t width, std::uint32_t height) {
  release();
  if (window == nullptr) return;  // nothing to open a display on: silent, as a failed create is
  gfx.window = window;

  if (!window->createprimary(width, height)) {
    logerr("CreateSurface failed");
    release();
    return;
  }
  gfx.primary = true;

  if (!window->attachback()) {
    logerr("GetAttachedSurface failed");
    release();
    return;
  }
  gfx.back = true;

  gfx.width = width;
  gfx.height = height;
}

void release() {
  if (gfx.window != nullptr) gfx.window->destroy();
  gfx.window = nullptr;
  gfx.primary = false;
  gfx.back = false;
}

std::uint32_t channel(float c) {
  // The product is formed in double precision and rounded once, to nearest
  // with ties to even (the default rounding mode); it is never rounded to
  // single precision first.
  return static_cast<std::uint32_t>(std::lrint(static_cast<double>(c) * 255.0));
}

std::uint32_t pixel(const color4& c) {
  return (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

void convert(const color4* src, std::uint32_t width, std::uint32_t height, std::uint32_t* bits,
             std::int32_t pitch) {
  auto* row = reinterpret_cast<unsigned char*>(bits);
  const bool fast = simdpath::enabled();
  for (std::uint32_t y = 0; y < height; ++y, row += pitch, src += width) {
    auto* dst = reinterpret_cast<std::uint32_t*>(row);
    if (fast) {
      HWY_DYNAMIC_DISPATCH(ConvertRow)(src, dst, width);
    } else {
      for (std::uint32_t x = 0; x < width; ++x) dst[x] = pixel(src[x]);
    }
  }
}

void convertspan(const color4* src, std::size_t stride, std::size_t count, std::uint32_t* dst) {
  if (!simdpath::enabled()) {
    for (std::size_t k = 0; k < count; ++k) dst[k * stride] = pixel(src[k * stride]);
    return;
  }
  if (stride == 1) {
    HWY_DYNAMIC_DISPATCH(ConvertRow)(src, dst, count);
    return;
  }
  // Spaced pixels are gathered into a run for the kernel and the words
  // scattered back, a chunk at a time.
  constexpr std::size_t chunk = 64;
  alignas(64) color4 run[chunk];
  alignas(64) std::uint32_t words[chunk];
  for (std::size_t first = 0; first < count; first += chunk) {
    const std::size_t n = count - first < chunk ? count - first : chunk;
    for (std::size_t k = 0; k < n; ++k) run[k] = src[(first + k) * stride];
    HWY_DYNAMIC_DISPATCH(ConvertRow)(run, words, n);
    for (std::size_t k = 0; k < n; ++k) dst[(first + k) * stride] = words[k];
  }
}

namespace {

// The frame's copy into the back buffer, either way: locks it, hands `fill`
// the surface's bits and pitch, unlocks. A failed lock is logged as the
// frame's copy failing, with nothing drawn.
template <class F>
void tosurface(F fill) {
  if (!gfx.back) return;
  std::uint32_t* bits = nullptr;
  std::int32_t pitch = 0;
  if (!gfx.window->lock(bits, pitch)) {
    logerr("Lock failed in gfxout::copy");
    return;
  }
  fill(bits, pitch);
  gfx.window->unlock();
}

}  // namespace

void copy(const color4* src) {
  tosurface([src](std::uint32_t* bits, std::int32_t pitch) {
    convert(src, gfx.width, gfx.height, bits, pitch);
  });
}

void show(const std::uint32_t* words) {
  tosurface([words](std::uint32_t* bits, std::int32_t pitch) {
    auto* row = reinterpret_cast<unsigned char*>(bits);
    const std::size_t bytes = std::size_t{gfx.width} * sizeof *words;
    const std::uint32_t* src = words;
    for (std::uint32_t y = 0; y < gfx.height; ++y, row += pitch, src += gfx.width)
      std::memcpy(row, src, bytes);
  });
}

void flip() {
  if (gfx.primary) gfx.window->flip();
}

display::drawcontext* getdc() {
  return gfx.back ? gfx.window->getdc() : nullptr;
}

void releasedc(display::drawcontext* dc) {
  if (gfx.back && dc != nullptr) gfx.window->releasedc(dc);
}

bool lock(std::uint32_t*& bits, std::int32_t& pitch) {
  return gfx.back && gfx.window->lock(bits, pitch);
}

void unlock() {
  if (gfx.back) gfx.window->unlock();
}

std::uint32_t width() {
  return gfx.width;
}
std::uint32_t height() {
  return gfx.height;
}

}  // namespace gfxout

#endif  // HWY_ONCE
