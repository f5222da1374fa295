// The display word of colours held in float lanes, one colour field to a
// vector: gfxout::pixel's bits, (R << 16) | (G << 8) | B with each channel
// lrint(c * 255.0) formed in double and rounded once, worked out in float
// lanes where that can be vouched for. The frame conversion (gfxout.cpp)
// and the raster kernels (which convert the colours they trace while they
// are still in registers) both take it from here.
//
// Compiled once per SIMD target, as part of the file that includes it
// (foreach_target); the guard below lets each target's pass include it again.
#if defined(PELLUM_CORE_PIXELWORD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PELLUM_CORE_PIXELWORD_INL_H_
#undef PELLUM_CORE_PIXELWORD_INL_H_
#else
#define PELLUM_CORE_PIXELWORD_INL_H_
#endif

#include <hwy/highway.h>

#include "core/cvt32-inl.h"

HWY_BEFORE_NAMESPACE();
namespace pixelword {
namespace HWY_NAMESPACE {

// Highway's scalar emulation targets convert pixel by pixel.
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR

namespace hn = hwy::HWY_NAMESPACE;

// lrint(c * 255.0) in float lanes, for channels c with |c| <= 1; `sure` is
// cleared where that cannot be vouched for. Why it is lrint's: p =
// RN(c * 255) in float is within half an ulp, at most 2^-17, of the exact
// product e (|p| <= 255). With δ = 2^-16, RN(p - δ) and RN(p + δ) stay below
// 256 in size, where an ulp is at most 2^-16, so they lie at least
// 2^-16 - 2^-17 = 2^-17 below and above p: on either side of e. Rounding to
// an integer (to nearest even) is monotonic, so when the two round to the
// same integer, e rounds to it too. The lanes used are below 256 in size,
// which the 32-bit conversion rounds exactly.
template <class DQ>
HWY_INLINE hn::Vec<hn::RebindToSigned<DQ>> Channel255(DQ dq, hn::Vec<DQ> c, hn::Mask<DQ>& sure) {
  const auto p = hn::Mul(c, hn::Set(dq, 255.0f));
  const auto below = cvt32::HWY_NAMESPACE::RoundToI32(hn::Sub(p, hn::Set(dq, 0x1p-16f)));
  const auto above = cvt32::HWY_NAMESPACE::RoundToI32(hn::Add(p, hn::Set(dq, 0x1p-16f)));
  // |c| <= 1 is false for not a number.
  sure = hn::And(sure, hn::And(hn::Le(hn::Abs(c), hn::Set(dq, 1.0f)),
                               hn::RebindMask(dq, hn::Eq(below, above))));
  return below;
}

// The words of the colours (r, g, b) lane by lane; `sure` is cleared in the
// lanes whose word must come from gfxout::pixel instead (a channel beyond
// [-1, 1], not a number, or a product too near half an integer). As pixel()
// has them, negative channels in two's complement.
template <class DQ>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<DQ>> Words(DQ dq, hn::Vec<DQ> r, hn::Vec<DQ> g,
                                                   hn::Vec<DQ> b, hn::Mask<DQ>& sure) {
  const hn::RebindToUnsigned<DQ> du;
  const auto cr = hn::BitCast(du, Channel255(dq, r, sure));
  const auto cg = hn::BitCast(du, Channel255(dq, g, sure));
  const auto cb = hn::BitCast(du, Channel255(dq, b, sure));
  return hn::Or(hn::Or(hn::ShiftLeft<16>(cr), hn::ShiftLeft<8>(cg)), cb);
}

#endif  // HWY_TARGET

}  // namespace HWY_NAMESPACE
}  // namespace pixelword
HWY_AFTER_NAMESPACE();

#endif  // PELLUM_CORE_PIXELWORD_INL_H_
