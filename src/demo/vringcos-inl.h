// The vector kernels' quick cosine step for the ring profile, per SIMD target
// (included by tracer_simd.cpp inside Highway's foreach_target; the include
// guard toggles so that each target gets its copy). Constants and the idea:
// vringcos.h.
//
// Only + - * on doubles, each rounded once (no fused multiply-add: the build
// keeps -ffp-contract=off and nothing here asks for one), and table loads.

#if defined(PELLUM_DEMO_VRINGCOS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PELLUM_DEMO_VRINGCOS_INL_H_
#undef PELLUM_DEMO_VRINGCOS_INL_H_
#else
#define PELLUM_DEMO_VRINGCOS_INL_H_
#endif

#include <hwy/highway.h>

#include "demo/ringcos.h"
#include "demo/vringcos.h"

HWY_BEFORE_NAMESPACE();
namespace pellumsimd {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// An estimate hi + lo of cos x in every lane, and where it settles the
// rounding: `settled` lanes have hi = crcos(x) (crcos rounds correctly, so
// any estimate within its error bound that passes the rounding test has its
// bits). Lanes outside the step's reach (|x - 2π| > 3.25, not a number) are
// never settled; their hi and lo mean nothing.
//
// Reduction. With C1 = twopi[0], y = x - C1 is exact: for x in [2, 16) both x
// and C1 are multiples of 2^-51, and a multiple of 2^-51 below 4 in size
// fits in 53 bits; and when RN(x - C1) is in reach, x is in [3.03, 9.54].
// Then cos x = cos |x - 2π| = cos(Y - σ·(C2 + C3)) with Y = |y|, σ the sign
// of y, C2 + C3 the rest of 2π. j = round(128·Y) (128·Y is exact), a = j/128,
// and s = Y - a exactly (multiples of 2^-51, |s| <= 2^-8: at most 43 bits).
// So cos x = cos(a + t) with t = s - d - σ·C3, d = σ·C2, |t| <= T = 2^-8 + 2^-51.8.
//
//   cos(a + t) = cos a - sin a·t + cos a·(cos t - 1) - sin a·(sin t - t).
//
// With cos a = Chi + Clo (to 2^-107) and sin a = Sh + Sl (Sh of 10 bits,
// |Sl| <= 2^-11, Sl within 2^-65 of the rest), and th = RN(s - d):
//   sin a·t = Sh·s - Sh·d + Sl·th + (Sl·(t - th) + (sin a - Sh - Sl)·t - Sh·σ·C3),
// where Sh·s is exact in a double (10 + 43 bits): no splitting is needed. So
//   cos x = [Chi - Sh·s] + (Clo - Sl·th + Sh·d) + (Chi·C - (Sh + Sl)·S) + E,
// the bracket summed exactly (TwoSum), C and S the series of cos t - 1 and
// sin t - t evaluated at th.
//
// Error, in units U = 2^-72 (u = 2^-53 the unit roundoff; |th - t| <= u·T +
// 2^-107 <= 2^-61):
//   z = RN(th²) is within 3u·T² (24U) of t². C = z·(-1/2 + z·(1/24 - z/720))
//   is then within 12U (from z) + 2U (the rounding of -1/2 + ..., 2^-55,
//   times z <= 2^-16) + 2U (its own rounding, |C| < 2^-17) + 0.1U (the
//   rest of the inner terms, the omitted t⁸/8!) = 16.1U of cos t - 1.
//   Chi·C: its rounding 2U, the omitted (Clo)·(cos t - 1) 2U.
//   (Sh + Sl)·S, |S| <= 2^-26.5: every error relative to it is a few u: 0.1U.
//   tail = RN(Chi·C - (Sh + Sl)·S), just over 2^-17 at most: 4U.
//   E: Sl·(t - th) 1U, (sin a - Sh - Sl)·t 0.5U, the rest below 2^-100.
//   small = RN(RN(RN(h.lo + Clo) - RN(Sl·th)) + RN(Sh·d)), below 2^-18:
//   1U + 1U + 1U (the first sum: 2^-106).
//   RN(small + tail), below 1.26·2^-17: 4U.
// Total under 33U = 2^-66.9. The step reports err = 2^-65, 3.6 times that.
//
// The last sum is a Fast2Sum of h.hi and w = RN(small + tail), exact when
// |h.hi| >= |w|. When it is not, |v.hi| < 2^-15 and the rounding test fails
// anyway (the gap below 2^-15 is at most 2^-67, under 2·err); when the test
// passes, |v.hi| > 2^-10, and v.hi = RN(h.hi + w) keeps |h.hi| far above |w|.
template <class D>
HWY_INLINE hn::Vec<D> RingCos(D d, hn::Vec<D> x, hn::Vec<D>& lo, hn::Mask<D>& settled) {
  namespace vc = vcosdetail;
  using V = hn::Vec<D>;
  const hn::RebindToSigned<D> di;
  const hn::RebindToUnsigned<D> du;

  // Reduction: Y = |x - C1|, the table row j, s = Y - j/128.
  const V y = hn::Sub(x, hn::Set(d, vc::twopi[0]));
  const auto inreach = hn::Le(hn::Abs(y), hn::Set(d, vc::reach));  // false for not a number
  const V ay = hn::IfThenElseZero(inreach, hn::Abs(y));
  // 128·Y + 1.5·2^52 holds j in its low bits: j = that - 1.5·2^52, exactly,
  // both as a double and as the difference of the bit patterns.
  const V shifter = hn::Set(d, crcosdetail::roundshifter);
  const V shifted = hn::Add(hn::Mul(ay, hn::Set(d, double{vc::steps})), shifter);
  const V a = hn::Mul(hn::Sub(shifted, shifter), hn::Set(d, 1.0 / vc::steps));
  const V s = hn::Sub(ay, a);
  const auto row = hn::ShiftLeft<2>(hn::Sub(hn::BitCast(di, shifted), hn::BitCast(di, shifter)));
  const V dc = hn::CopySign(hn::Set(d, vc::twopi[1]), y);
  const V th = hn::Sub(s, dc);

  // Series of cos t - 1 and sin t - t.
  namespace cd = crcosdetail;
  const V z = hn::Mul(th, th);
  const V cosm1 = hn::Mul(
      z, hn::Add(hn::Set(d, -0.5), hn::Mul(z, hn::Sub(hn::Set(d, cd::invfact[4][0]),
                                                      hn::Mul(z, hn::Set(d, cd::invfact[6][0]))))));
  const V sinms = hn::Mul(hn::Mul(th, z),
                          hn::Add(hn::Set(d, -cd::invfact[3][0]),
                                  hn::Mul(z, hn::Sub(hn::Set(d, cd::invfact[5][0]),
                                                     hn::Mul(z, hn::Set(d, cd::invfact[7][0]))))));

  // The table row.
  static_assert(sizeof(vc::entry) == 4 * sizeof(double));
  const double* const table = &vc::table[0].coshi;
  const V chi = hn::GatherIndex(d, table, row);
  const V clo = hn::GatherIndex(d, table + 1, row);
  const V sh = hn::GatherIndex(d, table + 2, row);
  const V sl = hn::GatherIndex(d, table + 3, row);

  // h = Chi - Sh·s exactly (TwoSum of Chi and -p).
  const V p = hn::Mul(sh, s);
  const V hhi = hn::Sub(chi, p);
  const V bb = hn::Sub(hhi, chi);
  const V hlo = hn::Sub(hn::Sub(chi, hn::Sub(hhi, bb)), hn::Add(p, bb));

  const V small = hn::Add(hn::Sub(hn::Add(hlo, clo), hn::Mul(sl, th)), hn::Mul(sh, dc));
  const V tail = hn::Sub(hn::Mul(chi, cosm1), hn::Mul(hn::Add(sh, sl), sinms));
  const V w = hn::Add(small, tail);
  const V hi = hn::Add(hhi, w);
  lo = hn::Sub(w, hn::Sub(hi, hhi));

  // The rounding test, as crcosdetail::roundable.
  const V mag = hn::Abs(hi);
  const V below = hn::BitCast(d, hn::Sub(hn::BitCast(du, mag), hn::Set(du, 1)));
  const V gap = hn::Sub(mag, below);
  settled = hn::And(inreach, hn::Gt(hn::Sub(hn::Mul(gap, hn::Set(d, 0.5)), hn::Abs(lo)),
                                    hn::Set(d, 2.0 * vc::err)));
  return hi;
}

}  // namespace HWY_NAMESPACE
}  // namespace pellumsimd
HWY_AFTER_NAMESPACE();

#endif  // PELLUM_DEMO_VRINGCOS_INL_H_
