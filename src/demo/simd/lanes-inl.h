// The vector kernels' lanes (tracer_simd.cpp): the vector types every kernel
// file uses, float rounding, the low 32 bits of a truncation, the texture
// column by libdivide's division, and the compress of a row's lanes. Compiled
// once per SIMD target, as part of tracer_simd.cpp (foreach_target); the
// guard below lets each target's pass include it again.
#if defined(PELLUM_DEMO_SIMD_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PELLUM_DEMO_SIMD_LANES_INL_H_
#undef PELLUM_DEMO_SIMD_LANES_INL_H_
#else
#define PELLUM_DEMO_SIMD_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "core/cvt32-inl.h"
#include "demo/tracer_simd.h"

HWY_BEFORE_NAMESPACE();
namespace pellumsimd {
namespace HWY_NAMESPACE {

// Highway's scalar emulation targets get no kernel (see tracer_simd.cpp).
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR

namespace hn = hwy::HWY_NAMESPACE;

// Pixel lanes are double lanes; their float, 32-bit and 64-bit integer
// views have the same number of lanes.
using D = hn::ScalableTag<double>;
using DF = hn::Rebind<float, D>;
using DI32 = hn::Rebind<std::int32_t, D>;
using DU32 = hn::Rebind<std::uint32_t, D>;
using VD = hn::Vec<D>;
using VF = hn::Vec<DF>;
using VI32 = hn::Vec<DI32>;
using VU32 = hn::Vec<DU32>;
using MD = hn::Mask<D>;

constexpr std::size_t maxlanes = HWY_MAX_BYTES / sizeof(double);

// Whether this target's vectors have a length fixed at compile time and a
// type that a struct or array may hold (x86, NEON, WebAssembly). The
// shortcuts that work on 128-bit blocks are written for those; SVE's
// sizeless vectors, whose length only Lanes() tells, take a general path.
constexpr bool fixedwidth = !HWY_HAVE_SCALABLE && !HWY_TARGET_IS_SVE;

// The lanes stored as floats: rounded to nearest (infinity past the float
// range), as static_cast<float> does.
HWY_INLINE VD Float(VD x) {
  const D d;
  return hn::PromoteTo(d, hn::DemoteTo(DF(), x));
}

// truncatelow32 of every lane.
HWY_INLINE VU32 Low32(VD x) {
  const D d;
  const DI32 di32;
  const DU32 du32;
  // Within +-2^31 the 32-bit truncating conversion is the 64-bit one's low
  // half, in two's complement.
  if (HWY_LIKELY(hn::AllTrue(d, hn::Lt(hn::Abs(x), hn::Set(d, 2147483648.0)))))
    return hn::BitCast(du32, hn::DemoteTo(di32, x));
  // Else in double: t = trunc(x) and t - 2^32 * floor(t / 2^32), its low 32
  // bits; every step is exact (scaling by powers of 2, integer results that
  // a double holds). Not a number and |x| >= 2^63 become 0 first.
  const VD t = hn::Trunc(hn::IfThenElseZero(hn::Lt(hn::Abs(x), hn::Set(d, 0x1p63)), x));
  const VD low =
      hn::Sub(t, hn::Mul(hn::Floor(hn::Mul(t, hn::Set(d, 0x1p-32))), hn::Set(d, 0x1p32)));
  // low is in [0, 2^32): shift it into the signed range to convert it.
  return hn::Xor(hn::BitCast(du32, hn::DemoteTo(di32, hn::Sub(low, hn::Set(d, 0x1p31)))),
                 hn::Set(du32, 0x80000000u));
}

// The texture divisor, for Column: libdivide's numbers for the width, and
// whether the width is a power of two (1 included), when n mod width is n's
// low bits, n & (width - 1), without the division. Plain numbers: a struct
// may not hold sizeless vectors, so the kernels broadcast them where they
// use them (once, out of their loops).
struct divisor {
  std::uint32_t magic, width;
  int more;
  bool pow2;
  std::uint32_t lowbits;
};

HWY_INLINE divisor Divisor(const simdpass& p) {
  return divisor{p.magic, p.width, static_cast<int>(p.more), (p.width & (p.width - 1)) == 0,
                 p.width - 1};
}

// n mod width for width >= 2: n - q * width with q = n / width by libdivide's
// branch-free unsigned 32-bit division, q = (((n - h) >> 1) + h) >> more with
// h = n * magic >> 32, which is exact for every 32-bit n. h takes two 32 x 32
// -> 64-bit multiplies, of the even and of the odd lanes.
HWY_INLINE VU32 Mod(VU32 n, const divisor& k) {
  const DU32 du32;
  const hn::RepartitionToWide<DU32> dw;
  const VU32 magic = hn::Set(du32, k.magic);
  const auto even = hn::ShiftRight<32>(hn::MulEven(n, magic));
  const auto odd =
      hn::And(hn::MulEven(hn::BitCast(du32, hn::ShiftRight<32>(hn::BitCast(dw, n))), magic),
              hn::Set(dw, 0xFFFFFFFF00000000ull));
  const VU32 h = hn::BitCast(du32, hn::Or(even, odd));
  const VU32 t = hn::Add(hn::ShiftRight<1>(hn::Sub(n, h)), h);
  return hn::Sub(n, hn::Mul(hn::ShiftRightSame(t, k.more), hn::Set(du32, k.width)));
}

// The texture column of the samples at x = qx, a float (width >= 1).
HWY_INLINE VU32 Column(VF qx, const divisor& k) {
  const DI32 di32;
  const DU32 du32;
  // A float below 2^31 in size truncates within the 32-bit range, where the
  // 32-bit conversion is the 64-bit one's low half in two's complement. The
  // others (and -2^31 itself) convert to 0x80000000 and take Low32.
  const VI32 n32 = cvt32::HWY_NAMESPACE::TruncToI32(qx);
  VU32 n = hn::BitCast(du32, n32);
  if (HWY_UNLIKELY(!hn::AllFalse(di32, hn::Eq(n32, hn::Set(di32, INT32_MIN)))))
    n = Low32(hn::PromoteTo(D(), qx));
  return k.pow2 ? hn::And(n, hn::Set(du32, k.lowbits)) : Mod(n, k);
}

// The lanes `keep` of sum to sums[0, m) (m lanes kept), in lane order; sums
// may be written up to a vector's length.
HWY_INLINE void Compress(VD sum, MD keep, double* sums) {
  const D d;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3 && HWY_TARGET != HWY_AVX3_ZEN4
  // The register form of the compress instruction: the store form is slow
  // on Intel processors, and Highway's Compress (a permute table) here
  // costs a copy of its table.
  static_assert(hn::MaxLanes(D()) == 8, "AVX-512 pixel vectors have 8 lanes");
  hn::StoreU(VD{_mm512_maskz_compress_pd(keep.raw, sum.raw)}, d, sums);
#else
  hn::CompressStore(sum, keep, d, sums);
#endif
}

#endif  // HWY_TARGET

}  // namespace HWY_NAMESPACE
}  // namespace pellumsimd
HWY_AFTER_NAMESPACE();

#endif  // PELLUM_DEMO_SIMD_LANES_INL_H_
