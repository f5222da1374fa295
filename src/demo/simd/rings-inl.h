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

#include <cmath>
#include <cstddef>
#include <cstdint>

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
    const double u = (static_cast<float>(std::sqrt(sum[i])) - k.lo) * k.rspan;
    c[i] = u >= 0.0 && u < 1.0 ? cosestimate::scalar(u) : -1.0;
  }
}
void CosEstimateSpan(const double* u, std::size_t n, double* c) {
  for (std::size_t i = 0; i < n; ++i) c[i] = cosestimate::scalar(u[i]);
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

// The cosine estimates of one ring for the sums of squares sum[0, n) of
// pixels in its band, into c[0, n); sum is padded by Lanes() entries, and c
// may be written up to a vector past n.
// Each is -1 where the band position u lies outside [0, 1), else the
// estimate of cosestimate.h at u; either way within simdpass::bandslack of
// ringprofile's cosine (of -1 where its profile is 0), or -1 where the
// profile is below 2^-38. Each lane's result depends on its own sum only, so
// the lanes may be any pixels' (RingCosines gathers the in-band ones of a row).
HWY_NOINLINE void Profiles(const simdring& k, const double* sum, std::size_t n,
                           double* HWY_RESTRICT c) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const VD lo = hn::Set(d, k.lo), rspan = hn::Set(d, k.rspan);
  for (std::size_t j = 0; j < n; j += lanes) {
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
    const VD dist = Float(hn::Sqrt(hn::Load(d, sum + j)));
    const VD u = hn::Mul(hn::Sub(dist, lo), rspan);
    // u >= 1 makes ringprofile's u at least 1 - 2^-24, and u < 0 its u at
    // most 0: the profile there is 0 or below 2^-44, and -1 stands for it.
    // Not a number fails both tests.
    const MD live = hn::And(hn::Ge(u, hn::Zero(d)), hn::Lt(u, hn::Set(d, 1.0)));
    hn::StoreU(hn::IfThenElse(live, CosEstimate(u), hn::Set(d, -1.0)), d, c + j);
  }
}

// Profiles over sum[0, n) into c[0, n), in chunks of a row's length, for the
// tests.
void ProfilesSpan(const simdring& k, const double* sum, std::size_t n, double* c) {
  const std::size_t lanes = hn::Lanes(D());
  alignas(64) double sums[screenwidth + maxlanes];
  alignas(64) double out[screenwidth + maxlanes];
  for (std::size_t i0 = 0; i0 < n; i0 += screenwidth) {
    const std::size_t m = n - i0 < screenwidth ? n - i0 : screenwidth;
    for (std::size_t i = 0; i < m + lanes; ++i) sums[i] = i < m ? sum[i0 + i] : 1.0;
    Profiles(k, sums, m, out);
    for (std::size_t i = 0; i < m; ++i) c[i0 + i] = out[i];
  }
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

// row = height - q.y * 0.5 before its truncation, with q.y = 0 - ny * s
// stored as a float, for each lane's ny.
HWY_INLINE VD RowOf(const simdpass& p, VF ny, VD sm) {
  const D d;
  const VD qy = Float(hn::Sub(hn::Zero(d), hn::Mul(hn::PromoteTo(d, ny), sm)));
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
