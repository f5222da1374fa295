// Conversions of vector lanes to 32-bit integers with x86's rule for a lane
// whose result does not fit: not a number, and results beyond the 32-bit
// range, give 0x80000000 (the "integer indefinite"), which the kernels test
// for to send such lanes down an exact slower path. A lane that really is
// -2^31 gives the same bits, as on x86.
//
// On x86 these are the cvt instructions themselves (Highway's ConvertTo and
// DemoteTo add a fix-up for overflow there that is not wanted). Elsewhere
// (NEON, SVE, WebAssembly), where the conversions saturate and turn not a
// number into 0, the lanes that do not fit are replaced by -2^31 first and
// the others converted exactly: the same bits. A saturating conversion alone
// would not do: it gives 2^31 - 1 for 2^31, which the kernels would take for
// a result.
//
// Compiled once per SIMD target, as part of the file that includes it
// (foreach_target); the guard below lets each target's pass include it again.
#if defined(PELLUM_CORE_CVT32_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PELLUM_CORE_CVT32_INL_H_
#undef PELLUM_CORE_CVT32_INL_H_
#else
#define PELLUM_CORE_CVT32_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace cvt32 {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The 32-bit integer lanes of as many lanes as V has.
template <class V>
using I32Of = hn::Vec<hn::Rebind<std::int32_t, hn::DFromV<V>>>;

#if HWY_ARCH_X86

// The instructions, by the width of the vector they read.
HWY_INLINE __m128i Round(__m128d v) {
  return _mm_cvtpd_epi32(v);
}
HWY_INLINE __m128i Round(__m128 v) {
  return _mm_cvtps_epi32(v);
}
HWY_INLINE __m128i Trunc(__m128 v) {
  return _mm_cvttps_epi32(v);
}
#if HWY_TARGET <= HWY_AVX2
HWY_INLINE __m128i Round(__m256d v) {
  return _mm256_cvtpd_epi32(v);
}
HWY_INLINE __m256i Round(__m256 v) {
  return _mm256_cvtps_epi32(v);
}
HWY_INLINE __m256i Trunc(__m256 v) {
  return _mm256_cvttps_epi32(v);
}
#endif
#if HWY_TARGET <= HWY_AVX3
HWY_INLINE __m256i Round(__m512d v) {
  return _mm512_cvtpd_epi32(v);
}
HWY_INLINE __m512i Round(__m512 v) {
  return _mm512_cvtps_epi32(v);
}
HWY_INLINE __m512i Trunc(__m512 v) {
  return _mm512_cvttps_epi32(v);
}
#endif

// Every lane rounded in the current rounding mode (nearest-even: nothing
// changes it), as lrint does.
template <class V>
HWY_INLINE I32Of<V> RoundToI32(V v) {
  return I32Of<V>{Round(v.raw)};
}

// Every float lane truncated toward zero, as a cast does.
template <class V>
HWY_INLINE I32Of<V> TruncToI32(V v) {
  return I32Of<V>{Trunc(v.raw)};
}

#else

// v where `fits`, -2^31 elsewhere, converted: every lane left converts
// exactly, and -2^31 is 0x80000000.
template <class V, class M>
HWY_INLINE I32Of<V> FitOrIndefinite(V v, M fits) {
  const hn::DFromV<V> d;
  const hn::Rebind<std::int32_t, decltype(d)> di32;
  const V indefinite = hn::Set(d, hn::TFromV<V>{-2147483648.0});
  if constexpr (sizeof(hn::TFromV<V>) == 8) {
    return hn::DemoteTo(di32, hn::IfThenElse(fits, v, indefinite));
  } else {
    return hn::ConvertTo(di32, hn::IfThenElse(fits, v, indefinite));
  }
}

// Every lane rounded to nearest-even, as lrint does in the default rounding
// mode. The rounded value fits when it lies in [-2^31, 2^31 - 1] (double),
// or (float, which has no 2^31 - 1) below 2^31 in size; the comparisons are
// false for not a number.
template <class V>
HWY_INLINE I32Of<V> RoundToI32(V v) {
  const hn::DFromV<V> d;
  const V r = hn::Round(v);
  using T = hn::TFromV<V>;
  if constexpr (sizeof(T) == 8) {
    return FitOrIndefinite(
        r, hn::And(hn::Ge(r, hn::Set(d, -2147483648.0)), hn::Le(r, hn::Set(d, 2147483647.0))));
  } else {
    return FitOrIndefinite(r, hn::Lt(hn::Abs(r), hn::Set(d, 2147483648.0f)));
  }
}

// Every float lane truncated toward zero, as a cast does: it fits when the
// float lies below 2^31 in size.
template <class V>
HWY_INLINE I32Of<V> TruncToI32(V v) {
  const hn::DFromV<V> d;
  return FitOrIndefinite(v, hn::Lt(hn::Abs(v), hn::Set(d, 2147483648.0f)));
}

#endif  // HWY_ARCH_X86

}  // namespace HWY_NAMESPACE
}  // namespace cvt32
HWY_AFTER_NAMESPACE();

#endif  // PELLUM_CORE_CVT32_INL_H_
