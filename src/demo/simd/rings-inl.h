// The vector kernels' rings (tracer_simd.cpp): each ring's cosine estimate
// over the band positions of its pixels, the bending of ny by it at both ends
// of the allowance, the texture row of a bent ray, and crcos's ny for the rays
// whose row the two ends leave open. Compiled once per SIMD target, as part
// of tracer_simd.cpp.
#if defined(PELLUM_DEMO_SIMD_RINGS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PELLUM_DEMO_SIMD_RINGS_INL_H_
#undef PELLUM_DEMO_SIMD_RINGS_INL_H_
#else
#define PELLUM_DEMO_SIMD_RINGS_INL_H_
#endif

#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "demo/cosestimate.h"
#include "demo/raster.h"
#include "demo/ripples.h"
#include "demo/simd/lanes-inl.h"
#include "demo/tracer_simd.h"

HWY_BEFORE_NAMESPACE();
namespace pellumsimd {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR

// No kernel here: the tests' and pellum-coscheck's entry points run the
// scalar twin of the estimate (the same bits).
void ProfilesSpan(const simdring& k, const double* sum, std::size_t n, double* c) {
  for (std::size_t i = 0; i < n; ++i) {
    if (k.floattier) {
      const float u = (std::sqrt(static_cast<float>(sum[i])) - k.lof) * k.rspanf;
      const float est = std::max(cosestimate::scalarfloat(u), -1.0f + 0x1p-24f);
      c[i] = u >= 0.0f && u < 1.0f ? est : -1.0;
      continue;
    }
    const double u = (static_cast<float>(std::sqrt(sum[i])) - k.lo) * k.rspan;
    c[i] = u >= 0.0 && u < 1.0 ? cosestimate::scalar(u) : -1.0;
  }
}
void FactorsSpan(const simdring& k, const double* sum, std::size_t n, float* f) {
  constexpr float top = 1.0f - 0x1p-24f;
  for (std::size_t i = 0; i < n; ++i) {
    if (k.floattier) {
      const float u = (std::sqrt(static_cast<float>(sum[i])) - k.lof) * k.rspanf;
      const float c = cosestimate::scalarfloat(u);
      f[i] = u >= 0.0f && u < 1.0f ? std::min(0.75f - 0.25f * c, top) : 1.0f;
      continue;
    }
    double c = -1.0;
    ProfilesSpan(k, sum + i, 1, &c);
    f[i] = c != -1.0 ? std::min(static_cast<float>(0.75 - 0.25 * c), top) : 1.0f;
  }
}
void CosEstimateSpan(const double* u, std::size_t n, double* c) {
  for (std::size_t i = 0; i < n; ++i) c[i] = cosestimate::scalar(u[i]);
}
void CosEstimateFloatSpan(const float* u, std::size_t n, float* c) {
  for (std::size_t i = 0; i < n; ++i) c[i] = cosestimate::scalarfloat(u[i]);
}

#else

// The cosine estimate of cosestimate.h, lane by lane with its operations.
HWY_INLINE VD CosEstimate(VD u) {
  const D d;
  const VD a = hn::Abs(hn::Sub(u, hn::Set(d, 0.5)));
  const MD far = hn::Gt(a, hn::Set(d, 0.25));
  const VD b = hn::IfThenElse(far, hn::Sub(hn::Set(d, 0.5), a), a);
  const VD z = hn::Mul(b, b);
  constexpr auto& c = cosestimate::coefficients;
  static_assert(cosestimate::terms == 9, "Estrin's scheme below is for nine terms");
  const auto pair = [&](int k) {
    return hn::Add(hn::Set(d, c[k]), hn::Mul(hn::Set(d, c[k + 1]), z));
  };
  const VD z2 = hn::Mul(z, z);
  const VD z4 = hn::Mul(z2, z2);
  const VD low = hn::Add(pair(0), hn::Mul(z2, pair(2)));
  const VD high = hn::Add(hn::Add(pair(4), hn::Mul(z2, pair(6))), hn::Mul(z4, hn::Set(d, c[8])));
  const VD p = hn::Add(low, hn::Mul(z4, high));
  return hn::IfThenElse(far, hn::Neg(p), p);
}

// Full-width float vectors, twice the pixel vector's lanes: the float
// tier's band positions and cosines.
using DW = hn::ScalableTag<float>;
using VW = hn::Vec<DW>;

// The float estimate of cosestimate.h, lane by lane with its operations, in
// two parts: the polynomial p with its coefficients times `scale` (a power
// of two, so that p comes out scaled to the bit), and `far`, whether u lies
// more than a quarter from 0.5, where the estimate is -p (else p).
template <int scalelog2>
HWY_INLINE VW FloatEstimateParts(VW u, hn::Mask<DW>& far) {
  const DW dw;
  constexpr float scale = scalelog2 >= 0 ? static_cast<float>(1 << scalelog2)
                                         : 1.0f / static_cast<float>(1 << -scalelog2);
  const VW a = hn::Abs(hn::Sub(u, hn::Set(dw, 0.5f)));
  far = hn::Gt(a, hn::Set(dw, 0.25f));
  const VW b = hn::IfThenElse(far, hn::Sub(hn::Set(dw, 0.5f), a), a);
  const VW z = hn::Mul(b, b);
  constexpr auto& c = cosestimate::floatcoefficients;
  static_assert(cosestimate::floatterms == 7, "Estrin's scheme below is for seven terms");
  const auto pair = [&](int k) {
    return hn::Add(hn::Set(dw, c[k] * scale), hn::Mul(hn::Set(dw, c[k + 1] * scale), z));
  };
  const VW z2 = hn::Mul(z, z);
  const VW z4 = hn::Mul(z2, z2);
  const VW low = hn::Add(pair(0), hn::Mul(z2, pair(2)));
  const VW high = hn::Add(pair(4), hn::Mul(z2, hn::Set(dw, c[6] * scale)));
  return hn::Add(low, hn::Mul(z4, high));
}

HWY_INLINE VW CosEstimateFloat(VW u) {
  hn::Mask<DW> far;
  const VW p = FloatEstimateParts<0>(u, far);
  return hn::IfThenElse(far, hn::Neg(p), p);
}

// The factor the texel pass bends ny by (BendBy) for a lane of the float
// tier at band position u: 1 where u lies outside [0, 1) (`live` false: the
// ring leaves ny as it is, see Bend), else 0.75 - 0.25 c rounded to float
// for the float estimate c, kept at most 1 - 2^-24 (a cosine a little above
// -1 moves ny). 0.25 c is the estimate with its coefficients quartered, to
// the bit. ringprofile's factor for crcos's cosine, F = 1 - 0.5 g with
// g = (c + 1) * 0.5 rounded as it has them, lies within 0.25 slack of the
// unrounded 0.75 - 0.25 c give or take 2^-53 for its two roundings; f lies
// within 2^-24 of the latter, or where it is kept below 1 within
// 2^-23 + 0.25 slack of F. simdfactorslack's allowance covers that with room
// for BendBy's own roundings (and the double tier's factors, rounded to
// double and then to float, lie closer: Profiles).
HWY_INLINE VW FloatFactors(VW u, hn::Mask<DW> live) {
  const DW dw;
  hn::Mask<DW> far;
  const VW q = FloatEstimateParts<-2>(u, far);
  const VW f = hn::Min(hn::Add(hn::Set(dw, 0.75f), hn::IfThenElse(far, q, hn::Neg(q))),
                       hn::Set(dw, 1.0f - 0x1p-24f));
  return hn::IfThenElse(live, f, hn::Set(dw, 1.0f));
}

// The estimates of u[0, n) into c[0, n), for the tests and pellum-coscheck.
void CosEstimateSpan(const double* u, std::size_t n, double* c) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  alignas(64) double buf[maxlanes];
  for (std::size_t i0 = 0; i0 < n; i0 += lanes) {
    const std::size_t m = n - i0 < lanes ? n - i0 : lanes;
    for (std::size_t i = 0; i < lanes; ++i) buf[i] = i < m ? u[i0 + i] : 0.0;
    hn::Store(CosEstimate(hn::Load(d, buf)), d, buf);
    for (std::size_t i = 0; i < m; ++i) c[i0 + i] = buf[i];
  }
}

// The float estimates of u[0, n) into c[0, n), for the tests and
// pellum-coscheck.
void CosEstimateFloatSpan(const float* u, std::size_t n, float* c) {
  const DW dw;
  const std::size_t lanes = hn::Lanes(dw);
  alignas(64) float buf[2 * maxlanes];
  for (std::size_t i0 = 0; i0 < n; i0 += lanes) {
    const std::size_t m = n - i0 < lanes ? n - i0 : lanes;
    for (std::size_t i = 0; i < lanes; ++i) buf[i] = i < m ? u[i0 + i] : 0.0f;
    hn::Store(CosEstimateFloat(hn::Load(dw, buf)), dw, buf);
    for (std::size_t i = 0; i < m; ++i) c[i0 + i] = buf[i];
  }
}

// The double tier's cosine estimate for one ring at the sums of squares
// `sum` of pixels in its band: -1 where the band position u lies outside
// [0, 1), else the estimate of cosestimate.h at u; either way within
// simdpass::bandslack of ringprofile's cosine (of -1 where its profile is 0),
// or -1 where the profile is below 2^-38. Each lane's result depends on its
// own sum only, so the lanes may be any pixels' (RingCosines gathers the
// in-band ones of a row).
HWY_INLINE VD ProfileOf(const simdring& k, VD sum) {
  const D d;
  // dist = sqrt(sum) stored as a float is ringprofile's to the bit (the
  // vector square root is the correctly rounded one, as std::sqrt is).
  // u = (dist - lo) / (hi - lo) is taken in double with a multiply by
  // 1 / span, neither divided nor rounded to float as ringprofile has it.
  // How far from ringprofile's u: both take a = dist - lo and s = hi - lo
  // in double alike; with q = a / s, ringprofile rounds q to double once
  // and then to float, here 1 / s and a * (1 / s) are rounded to double.
  // The three double roundings move q by under 3·2^-53 relative, below
  // 2^-51 for the u in [0, 1) that count; the float rounding of a value in
  // [0, 1] moves it by at most half a float's last place below 1, 2^-25.
  // So |u - ringprofile's u| <= 2^-25 + 2^-51, which the allowance covers
  // (simdpass::bandslack).
  const VD dist = Float(hn::Sqrt(sum));
  const VD u = hn::Mul(hn::Sub(dist, hn::Set(d, k.lo)), hn::Set(d, k.rspan));
  // u >= 1 makes ringprofile's u at least 1 - 2^-24, and u < 0 its u at
  // most 0: the profile there is 0 or below 2^-44, and -1 stands for it.
  // Not a number fails both tests.
  const MD live = hn::And(hn::Ge(u, hn::Zero(d)), hn::Lt(u, hn::Set(d, 1.0)));
  return hn::IfThenElse(live, CosEstimate(u), hn::Set(d, -1.0));
}

// ProfileOf for the sums sum[0, n) of a ring on the double tier, into
// c[0, n); sum is padded by Lanes() entries, and c may be written up to a
// vector past n. With `factors`, the factors BendBy takes in place of the
// estimates: 1 where c is -1, else 0.75 - 0.25 c in double rounded to float
// and kept at most 1 - 2^-24, within 2^-24 + 2^-53 of the unrounded value
// or, where kept below 1, within 2^-23 + 0.25 slack of ringprofile's factor
// (see FloatFactors).
template <bool factors>
HWY_NOINLINE void Profiles(const simdring& k, const double* sum, std::size_t n,
                           std::conditional_t<factors, float, double>* HWY_RESTRICT c) {
  const D d;
  const DF df;
  const std::size_t lanes = hn::Lanes(d);
  for (std::size_t j = 0; j < n; j += lanes) {
    const VD cj = ProfileOf(k, hn::Load(d, sum + j));
    if constexpr (factors) {
      const VF f = hn::DemoteTo(df, hn::Sub(hn::Set(d, 0.75), hn::Mul(hn::Set(d, 0.25), cj)));
      const auto live = hn::DemoteMaskTo(df, d, hn::Ne(cj, hn::Set(d, -1.0)));
      hn::StoreU(hn::IfThenElse(live, hn::Min(f, hn::Set(df, 1.0f - 0x1p-24f)), hn::Set(df, 1.0f)),
                 df, c + j);
    } else {
      hn::StoreU(cj, d, c + j);
    }
  }
}

// Profiles for a ring on the float tier (simdring::floattier), twice the
// lanes at a time: sum is padded by 2 * Lanes() entries, and c may be
// written up to two vectors past n. Each lane's result is -1 where the
// float band position u lies outside [0, 1), else the float estimate at u,
// lifted off -1 to the float above it (so that the bending takes it with
// its allowance: ringprofile's profile there need not be small); either way
// within k.slack of ringprofile's cosine (see simdringfor), or -1 where the
// profile is too small to move ny. With `factors`, FloatFactors's factors
// in place of the estimates (where the lifting makes no difference: they
// are kept below 1 all the same).
template <bool factors>
HWY_NOINLINE void FloatProfiles(const simdring& k, const double* sum, std::size_t n,
                                std::conditional_t<factors, float, double>* HWY_RESTRICT c) {
  const D d;
  const DW dw;
  const hn::Half<DW> dh;
  const std::size_t lanes = hn::Lanes(d);
  const VW lo = hn::Set(dw, k.lof), rspan = hn::Set(dw, k.rspanf);
  const VW lifted = hn::Set(dw, -1.0f + 0x1p-24f), none = hn::Set(dw, -1.0f);
  for (std::size_t j = 0; j < n; j += 2 * lanes) {
    // The sums rounded to float (all within the normal range or below it,
    // never past it: shi is at most 2^100 on this tier).
    const VW s = hn::Combine(dw, hn::DemoteTo(dh, hn::Load(d, sum + j + lanes)),
                             hn::DemoteTo(dh, hn::Load(d, sum + j)));
    const VW u = hn::Mul(hn::Sub(hn::Sqrt(s), lo), rspan);
    const auto live = hn::And(hn::Ge(u, hn::Zero(dw)), hn::Lt(u, hn::Set(dw, 1.0f)));
    if constexpr (factors) {
      hn::StoreU(FloatFactors(u, live), dw, c + j);
    } else {
      const VW cw = hn::IfThenElse(live, hn::Max(CosEstimateFloat(u), lifted), none);
      hn::StoreU(hn::PromoteTo(d, hn::LowerHalf(dh, cw)), d, c + j);
      hn::StoreU(hn::PromoteTo(d, hn::UpperHalf(dh, cw)), d, c + j + lanes);
    }
  }
}

// Profiles over sum[0, n) into c[0, n) (as factors with `factors`), in
// chunks of a row's length, for the tests.
template <bool factors>
void ProfilesChunks(const simdring& k, const double* sum, std::size_t n,
                    std::conditional_t<factors, float, double>* c) {
  const std::size_t lanes = hn::Lanes(D());
  alignas(64) double sums[screenwidth + 2 * maxlanes];
  alignas(64) std::conditional_t<factors, float, double> out[screenwidth + 4 * maxlanes];
  for (std::size_t i0 = 0; i0 < n; i0 += screenwidth) {
    const std::size_t m = n - i0 < screenwidth ? n - i0 : screenwidth;
    for (std::size_t i = 0; i < m + 2 * lanes; ++i) sums[i] = i < m ? sum[i0 + i] : 1.0;
    if (k.floattier)
      FloatProfiles<factors>(k, sums, m, out);
    else
      Profiles<factors>(k, sums, m, out);
    for (std::size_t i = 0; i < m; ++i) c[i0 + i] = out[i];
  }
}
void ProfilesSpan(const simdring& k, const double* sum, std::size_t n, double* c) {
  ProfilesChunks<false>(k, sum, n, c);
}
void FactorsSpan(const simdring& k, const double* sum, std::size_t n, float* f) {
  ProfilesChunks<true>(k, sum, n, f);
}

// One ring's step of ny, for the lanes `inrow` whose estimate c is not -1:
// ny = (1 - 0.5 * g) * ny rounded to float, with g = (c + 1) * 0.5, both
// steps rounded as ringprofile has them; nylo takes g at the low end of
// [c - slack, c + slack], which holds crcos's cosine (simdpass::bandslack),
// nyhi at the high end. Every step is monotonic in the cosine, so crcos's
// ny lies between them. The other lanes keep both: where g is 0 the step
// leaves ny as it is (1 * ny is ny exactly, and a float through double and
// back is itself), and an estimate of -1 stands for a profile of 0, or for
// a cosine so close to -1 that its profile is below 2^-38, where the step
// gives ny back as well ((1 - 0.5 g) * ny is then within 2^-39 of ny,
// relatively, and the floats next to ny are 2^-24 away). False, and nylo
// and nyhi as they were, when no lane bends.
HWY_INLINE bool Bend(VD c, VD slack, MD inrow, VF& nylo, VF& nyhi) {
  const D d;
  const DF df;
  const MD bend = hn::And(inrow, hn::Ne(c, hn::Set(d, -1.0)));
  if (hn::AllFalse(d, bend)) return false;
  const VD glo = hn::Mul(hn::Add(hn::Sub(c, slack), hn::Set(d, 1.0)), hn::Set(d, 0.5));
  const VD ghi = hn::Mul(hn::Add(hn::Add(c, slack), hn::Set(d, 1.0)), hn::Set(d, 0.5));
  const VD lod = hn::PromoteTo(d, nylo), hid = hn::PromoteTo(d, nyhi);
  nylo = hn::DemoteTo(
      df, hn::IfThenElse(
              bend, hn::Mul(hn::Sub(hn::Set(d, 1.0), hn::Mul(hn::Set(d, 0.5), glo)), lod), lod));
  nyhi = hn::DemoteTo(
      df, hn::IfThenElse(
              bend, hn::Mul(hn::Sub(hn::Set(d, 1.0), hn::Mul(hn::Set(d, 0.5), ghi)), hid), hid));
  return true;
}

// Bend for one ring with its factors at hand (FloatFactors, Profiles; 1 on
// the lanes outside its band) and its allowance on them, em (simdfactorslack
// of its cosine's allowance on the lanes in its band, 0 on the others):
// nylo = (f + em) * nylo and nyhi = (f - em) * nyhi in float, between which
// ringprofile's factor F lies. The product of two floats is exact in
// double, so a float multiply rounds it as ringprofile's double product
// rounded to float would; both are monotonic in the factor and in ny
// (negative on a water row; the factors are positive: F is at least
// 0.5 - 2^-53, and f - em above 0.48 with the cosine's allowance at most
// simdpass::widestslack), so crcos's ny stays between the two ends as it
// does with Bend. The lanes outside the band keep both ends.
HWY_INLINE void BendBy(VF f, VF em, VF& nylo, VF& nyhi) {
  nylo = hn::Mul(hn::Add(f, em), nylo);
  nyhi = hn::Mul(hn::Sub(f, em), nyhi);
}

// A ring's factors spread over a vector's lanes `band` from factors[0, ...)
// in lane order, 1 on the other lanes.
HWY_INLINE VF ExpandFactors(hn::Mask<DF> band, const float* factors) {
  const DF df;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  // The merging form of the expanding load, in place of Highway's zeroing
  // one and a blend.
  static_assert(hn::MaxLanes(DF()) == 8, "AVX-512 pixel vectors have 8 lanes");
  return VF{_mm256_mask_expandloadu_ps(_mm256_set1_ps(1.0f), band.raw, factors)};
#else
  return hn::IfThenElse(band, hn::LoadExpand(band, df, factors), hn::Set(df, 1.0f));
#endif
}

// row = height - q.y * 0.5 before its truncation, with q.y = 0 - ny * s
// stored as a float, for each lane's ny; negsm is -s. ny * -s is
// -(ny * s) to the bit, which is 0 - ny * s but where that is 0, whose
// sign the row does not see.
HWY_INLINE VD RowOf(const simdpass& p, VF ny, VD negsm) {
  const D d;
  const VD qy = Float(hn::Mul(hn::PromoteTo(d, ny), negsm));
  return hn::Sub(hn::Set(d, static_cast<double>(p.height)), hn::Mul(qy, hn::Set(d, 0.5)));
}

// ny of the pixel at (px, pz) as trace() has it, from crcos's profiles: every
// active ring in table order (the records simdprepare leaves out have profile
// 0 everywhere, where the step leaves ny as it is).
HWY_NOINLINE float ExactNy(const simdpass& p, float dy, double px, double pz) {
  float ny = dy;
  for (std::size_t i = 0; i < p.ringcount; ++i) {
    const simdring& k = p.rings[i];
    const double ddx = px - k.x;
    const double ddz = pz - k.z;
    const float dist = static_cast<float>(std::sqrt(ddx * ddx + ddz * ddz));
    const double g = ringprofile(k.r, k.v, dist);
    ny = static_cast<float>((1.0 - 0.5 * g) * ny);
  }
  return ny;
}

#endif  // HWY_TARGET

}  // namespace HWY_NAMESPACE
}  // namespace pellumsimd
HWY_AFTER_NAMESPACE();

#endif  // PELLUM_DEMO_SIMD_RINGS_INL_H_
