// Vector kernels of the raster pass (see tracer_simd.h), one per SIMD target
// through Google Highway's foreach_target: this file is compiled once for
// each target, and HWY_DYNAMIC_DISPATCH calls the best one the processor has.
//
// Implemented: the whole of trace() for SSSE3, SSE4, AVX2 and AVX-512, lanes
// in double precision where trace() computes in double, every value that
// trace() stores as a float rounded to float at the same step; sample
// coordinates beyond +-2^31 take a slower vector step. The ring profile's
// square root is ringprofile's lane by lane; its band position and cosine
// only move the bent ray's texture row, through steps that are all
// monotonic, so the kernels take the band position by a multiply (not
// rounded to float) and a short polynomial estimate of the cosine
// (cosestimate.h), carry ny for both ends of their joint error allowance,
// and take the row both ends agree on; the rare rays whose row they leave
// open get crcos's ny (ExactNy). A picture whose texels are all texelof of some
// bytes is read from its packed copy (one 32-bit word a texel in place of
// 16 bytes, so that picture and frame stay in the cache together), each byte
// decoded to texelof's float exactly. (That pays where the 16-byte texels
// would crowd the frame out of the cache, as the shipped 512 x 256
// picture's 2 MB do; a picture small enough to stay cached anyway draws a
// little faster from its 16-byte texels, which need no gathering or
// decoding.) Left to scalar code: the few pixels on
// the marker's x strip. Left to the reference: frames whose camera basis is
// not the fixed one, or whose eye has z = -0 (the whole pass). Highway's
// scalar emulation target gets no kernel: its float demotion clamps at the
// float range where a cast gives infinity, so the pass takes the reference.
//
// Why whole rows can share values: right = (1, 0, 0) and up = (0, 1, 0), so
// a ray's d.x = u + forward.x depends only on its column, d.y = v + forward.y
// only on its row and d.z only on the frame (u * 0 and v * 0 are zeros that
// vanish in the sums: no u or v of the window is 0). So t, p.z, the water
// test, the marker's dz test, the ring's dz and the mirror parameter s are
// one value per row, and a row is all water or all wall.
//
// The build keeps -ffp-contract=off, and nothing here uses a fused
// multiply-add, an approximate reciprocal or square root.
#include "demo/tracer_simd.h"

#include <libdivide.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "demo/cosestimate.h"
#include "demo/ripples.h"
#include "demo/texture.h"
#include "demo/tracer.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "demo/tracer_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace pellumsimd {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR

const char* TargetName() {
  return nullptr;
}
void TraceSpan(const simdpass&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
               color4*) {}
void UnpackSpan(const std::uint32_t* words, std::size_t n, color4* out) {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = texelof(static_cast<std::uint8_t>(words[i] >> 16),
                     static_cast<std::uint8_t>(words[i] >> 8), static_cast<std::uint8_t>(words[i]));
}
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

const char* TargetName() {
  return hwy::TargetName(HWY_TARGET);
}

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

// The texture divisor as vectors, for Column.
struct divisor {
  VU32 magic, width;
  int more;
  // A width that is a power of two (1 included): n mod width is n's low
  // bits, n & (width - 1), without the division.
  bool pow2;
  VU32 lowbits;
};

HWY_INLINE divisor Divisor(const simdpass& p) {
  const DU32 du32;
  return divisor{hn::Set(du32, p.magic), hn::Set(du32, p.width), static_cast<int>(p.more),
                 (p.width & (p.width - 1)) == 0, hn::Set(du32, p.width - 1)};
}

// n mod width for width >= 2: n - q * width with q = n / width by libdivide's
// branch-free unsigned 32-bit division, q = (((n - h) >> 1) + h) >> more with
// h = n * magic >> 32, which is exact for every 32-bit n. h takes two 32 x 32
// -> 64-bit multiplies, of the even and of the odd lanes.
HWY_INLINE VU32 Mod(VU32 n, const divisor& k) {
  const DU32 du32;
  const hn::RepartitionToWide<DU32> dw;
  const auto even = hn::ShiftRight<32>(hn::MulEven(n, k.magic));
  const auto odd =
      hn::And(hn::MulEven(hn::BitCast(du32, hn::ShiftRight<32>(hn::BitCast(dw, n))), k.magic),
              hn::Set(dw, 0xFFFFFFFF00000000ull));
  const VU32 h = hn::BitCast(du32, hn::Or(even, odd));
  const VU32 t = hn::Add(hn::ShiftRight<1>(hn::Sub(n, h)), h);
  return hn::Sub(n, hn::Mul(hn::ShiftRightSame(t, k.more), k.width));
}

// Truncation of floats below 2^31 in size to 32-bit integers; others give
// 0x80000000. (The plain instruction: Highway's ConvertTo adds a fix-up for
// overflow that is not wanted here.)
HWY_INLINE __m128i TruncI32(__m128 v) {
  return _mm_cvttps_epi32(v);
}
#if HWY_TARGET <= HWY_AVX2
HWY_INLINE __m256i TruncI32(__m256 v) {
  return _mm256_cvttps_epi32(v);
}
#endif

// The texture column of the samples at x = qx, a float (width >= 1).
HWY_INLINE VU32 Column(VF qx, const divisor& k) {
  const DI32 di32;
  const DU32 du32;
  // A float below 2^31 in size truncates within the 32-bit range, where the
  // 32-bit conversion is the 64-bit one's low half in two's complement. The
  // others (and -2^31 itself) convert to 0x80000000 and take Low32.
  const VI32 n32{TruncI32(qx.raw)};
  VU32 n = hn::BitCast(du32, n32);
  if (HWY_UNLIKELY(!hn::AllFalse(di32, hn::Eq(n32, hn::Set(di32, INT32_MIN)))))
    n = Low32(hn::PromoteTo(D(), qx));
  return k.pow2 ? hn::And(n, k.lowbits) : Mod(n, k);
}

// Colours as one vector per field.
struct sample {
  VF r, g, b;
  VI32 w;
};

// Transposes four vectors of (r, g, b, w) quadruples, within each 128-bit block.
template <class D4>
HWY_INLINE void Transpose4(D4 d4, hn::Vec<D4> t0, hn::Vec<D4> t1, hn::Vec<D4> t2, hn::Vec<D4> t3,
                           hn::Vec<D4>& r, hn::Vec<D4>& g, hn::Vec<D4>& b, hn::Vec<D4>& w) {
  const hn::RepartitionToWide<D4> dw;
  const auto rg01 = hn::BitCast(dw, hn::InterleaveLower(d4, t0, t1));  // r0 r1 g0 g1
  const auto rg23 = hn::BitCast(dw, hn::InterleaveLower(d4, t2, t3));
  const auto bw01 = hn::BitCast(dw, hn::InterleaveUpper(d4, t0, t1));  // b0 b1 w0 w1
  const auto bw23 = hn::BitCast(dw, hn::InterleaveUpper(d4, t2, t3));
  r = hn::BitCast(d4, hn::InterleaveLower(dw, rg01, rg23));
  g = hn::BitCast(d4, hn::InterleaveUpper(dw, rg01, rg23));
  b = hn::BitCast(d4, hn::InterleaveLower(dw, bw01, bw23));
  w = hn::BitCast(d4, hn::InterleaveUpper(dw, bw01, bw23));
}

// texelof's channel, the float of k / 255, for the byte k in each lane (held
// as a float, 0 to 255): k * c1 + k * c2 in float with c1 = 2^-8 + 2^-16 and
// c2 = 2^-16 / 255 rounded. Why it is that float: 1 / 255 = c1 + 2^-16 / 255,
// so c1 + c2 is within 2^-40 of 1 / 255 (relative; c2's rounding); k * c1 is
// exact (8 bits times 9) and k * c2 within 2^-40 of its value, so the add
// rounds, once, a value within 2^-39 of k / 255 (relative). And k / 255 is
// never that near a float rounding boundary: in binary it is the byte k
// repeated, so the bits past a float's 24 are those of j / 255 of the last
// place for some rotation j of k; j is 1 to 254 for k in 1 to 254, at least
// 1/510 of the last place (2^-33 relative) from the midpoint. k = 0 and 255
// give 0 and 1, floats themselves. The tests check all 256.
template <class DT>
HWY_INLINE hn::Vec<DT> ChannelOf(DT d, hn::Vec<DT> k) {
  constexpr float c1 = 0x1.01p-8f;
  constexpr float c2 = static_cast<float>(0x1p-16 / 255.0);
  return hn::Add(hn::Mul(k, hn::Set(d, c1)), hn::Mul(k, hn::Set(d, c2)));
}

// The texels of packed words (0x00RRGGBB), one per lane: texelof of their
// bytes, w = 1.
HWY_INLINE sample Unpack(VU32 words) {
  const DF df;
  const DI32 di32;
  const DU32 du32;
  const VU32 byte = hn::Set(du32, 0xFFu);
  const auto channel = [&](VU32 bits) {
    return ChannelOf(df, hn::ConvertTo(df, hn::BitCast(di32, hn::And(bits, byte))));
  };
  return sample{channel(hn::ShiftRight<16>(words)), channel(hn::ShiftRight<8>(words)),
                channel(words), hn::Set(di32, 1)};
}

// The texels idx[0], idx[1], ... as one vector per field: a 16-byte load
// each and a transpose, which on these processors beats four gathers. (A
// template, so that only the branch for this target's lane count is compiled.)
template <class DFT>
HWY_INLINE sample LoadTexels(DFT df, const color4* texels, const std::uint32_t* idx) {
  const DI32 di32;
  const hn::Full128<float> d4;
  const auto texel = [&](std::size_t i) { return hn::LoadU(d4, &texels[idx[i]].r); };
  constexpr std::size_t lanes = hn::MaxLanes(DFT());
  if constexpr (lanes == 2) {
    const auto rg = hn::InterleaveLower(d4, texel(0), texel(1));  // r0 r1 g0 g1
    const auto bw = hn::InterleaveUpper(d4, texel(0), texel(1));  // b0 b1 w0 w1
    return sample{hn::LowerHalf(df, rg), hn::UpperHalf(df, rg), hn::LowerHalf(df, bw),
                  hn::BitCast(di32, hn::UpperHalf(df, bw))};
  } else if constexpr (lanes == 4) {
    hn::Vec<DFT> r, g, b, w;
    Transpose4(df, texel(0), texel(1), texel(2), texel(3), r, g, b, w);
    return sample{r, g, b, hn::BitCast(di32, w)};
  } else {
    static_assert(lanes == 8, "pixel lanes are 2, 4 or 8");
    // Texels i and i + 4 share a vector, one in each 128-bit block.
    hn::Vec<DFT> r, g, b, w;
    Transpose4(df, hn::Combine(df, texel(4), texel(0)), hn::Combine(df, texel(5), texel(1)),
               hn::Combine(df, texel(6), texel(2)), hn::Combine(df, texel(7), texel(3)), r, g, b,
               w);
    return sample{r, g, b, hn::BitCast(di32, w)};
  }
}

// The texels idx[0, lanes), or the out-of-range colour (0, 0, 1) where
// `valid` is false (those lanes read some texel and replace it).
HWY_INLINE sample Fetch(const simdpass& p, const std::uint32_t* idx, hn::Mask<DU32> valid) {
  const DF df;
  const DI32 di32;
  const DU32 du32;
  // A packed picture: one gather of the words (indices below 2^31: the
  // picture's size is bounded far below that).
  const sample m =
      p.rgb8 != nullptr
          ? Unpack(hn::GatherIndex(du32, p.rgb8, hn::BitCast(di32, hn::Load(du32, idx))))
          : LoadTexels(df, p.texels, idx);
  if (hn::AllTrue(du32, valid)) return m;
  const auto fvalid = hn::RebindMask(df, valid);
  return sample{hn::IfThenElseZero(fvalid, m.r), hn::IfThenElseZero(fvalid, m.g),
                hn::IfThenElse(fvalid, m.b, hn::Set(df, 1.0f)),
                hn::IfThenElse(hn::RebindMask(di32, valid), m.w, hn::Set(di32, 1))};
}

// Writes lanes [0, count - k0) as out[(k0 + i) * stride] (water colours: w
// is 1 in every lane).
HWY_INLINE void Put(const sample& c, color4* HWY_RESTRICT out, std::size_t k0, std::size_t count,
                    std::uint32_t stride) {
  const DF df;
  const std::size_t lanes = hn::Lanes(df);
  const std::size_t n = count - k0 < lanes ? count - k0 : lanes;
  if (stride == 1 && n == lanes) {
    hn::StoreInterleaved4(c.r, c.g, c.b, hn::BitCast(df, c.w), df,
                          reinterpret_cast<float*>(out + k0));
    return;
  }
  alignas(64) color4 lanebuf[maxlanes];
  hn::StoreInterleaved4(c.r, c.g, c.b, hn::BitCast(df, c.w), df, reinterpret_cast<float*>(lanebuf));
  for (std::size_t i = 0; i < n; ++i) out[(k0 + i) * stride] = lanebuf[i];
}

// The words[0, n) through Unpack, for the tests.
void UnpackSpan(const std::uint32_t* words, std::size_t n, color4* out) {
  const DU32 du32;
  const std::size_t lanes = hn::Lanes(du32);
  alignas(64) std::uint32_t buf[maxlanes];
  for (std::size_t i0 = 0; i0 < n; i0 += lanes) {
    for (std::size_t i = 0; i < lanes; ++i) buf[i] = i0 + i < n ? words[i0 + i] : 0;
    Put(Unpack(hn::Load(du32, buf)), out, i0, n, 1);
  }
}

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
// pixels in its band, into c[where[j]]; sum is padded by Lanes() entries.
// Each is -1 where the band position u lies outside [0, 1), else the
// estimate of cosestimate.h at u; either way within simdpass::bandslack of
// ringprofile's cosine (of -1 where its profile is 0), or -1 where the
// profile is below 2^-38. Each lane's result depends on its own sum only, so
// the lanes may be any pixels' (WaterSpan gathers the in-band ones of a row).
HWY_NOINLINE void Profiles(const simdring& k, const double* sum, const std::int64_t* where,
                           std::size_t n, double* HWY_RESTRICT c) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const VD lo = hn::Set(d, k.lo), rspan = hn::Set(d, k.rspan);
  alignas(64) double out[maxlanes];
  for (std::size_t j = 0; j < n; j += lanes) {
    // dist = sqrt(sum) stored as a float is ringprofile's to the bit (the
    // vector square root is the correctly rounded one, as std::sqrt is).
    // u = (dist - lo) / (hi - lo) is taken in double with a multiply by
    // 1 / span, neither divided nor rounded to float as ringprofile has it:
    // it is within 2^-25 (and 2^-51 relative) of ringprofile's u, which the
    // allowance covers (simdpass::bandslack).
    const VD dist = Float(hn::Sqrt(hn::Load(d, sum + j)));
    const VD u = hn::Mul(hn::Sub(dist, lo), rspan);
    // u >= 1 makes ringprofile's u at least 1 - 2^-24, and u < 0 its u at
    // most 0: the profile there is 0 or below 2^-44, and -1 stands for it.
    // Not a number fails both tests.
    const MD live = hn::And(hn::Ge(u, hn::Zero(d)), hn::Lt(u, hn::Set(d, 1.0)));
    hn::Store(hn::IfThenElse(live, CosEstimate(u), hn::Set(d, -1.0)), d, out);
    const std::size_t m = n - j < lanes ? n - j : lanes;
    for (std::size_t i = 0; i < m; ++i) c[where[j + i]] = out[i];
  }
}

// Profiles over sum[0, n) into c[0, n), in chunks of a row's length, for the
// tests.
void ProfilesSpan(const simdring& k, const double* sum, std::size_t n, double* c) {
  const std::size_t lanes = hn::Lanes(D());
  alignas(64) double sums[screenwidth + maxlanes];
  std::int64_t where[screenwidth + maxlanes];
  for (std::size_t i0 = 0; i0 < n; i0 += screenwidth) {
    const std::size_t m = n - i0 < screenwidth ? n - i0 : screenwidth;
    for (std::size_t i = 0; i < m + lanes; ++i) {
      sums[i] = i < m ? sum[i0 + i] : 1.0;
      where[i] = static_cast<std::int64_t>(i);
    }
    Profiles(k, sums, where, m, c + i0);
  }
}

// c = m * reflect + (water colour) * waterweight for one channel, with
// `water` the channel of the water's own colour times waterweight, all in
// double as trace() computes it.
HWY_INLINE VF Mix(VF m, VD reflect, VF water) {
  const D d;
  return hn::DemoteTo(DF(),
                      hn::Add(hn::Mul(hn::PromoteTo(d, m), reflect), hn::PromoteTo(d, water)));
}

// The out-of-range colour, for lanes whose sample is off the picture.
constexpr color4 outofrange{0.0f, 0.0f, 1.0f};

// Water colours of the texels at byte offsets offset[0, n) where the water
// colour is 0, straight from their 16-byte records, several pixels to a
// vector; pixel i goes to out[i * stride]. Each field is m * reflect in float, w is 1. That
// is trace()'s m * reflect + 0 * waterweight when p.floatmix holds (reflect
// finite and not 0, waterweight finite and not negative, so the water term is
// +0): m * reflect is exact in double (two floats' product), so trace()
// rounds it to float once, and so does the float multiply; adding +0 then
// changes a result only where m * reflect is a zero, which with reflect not 0
// is where m is a zero: there trace() gets +0.
template <class DQ>
HWY_INLINE void MixTexels(DQ dq, const simdpass& p, const std::uint32_t* offset, std::size_t n,
                          color4* HWY_RESTRICT out, std::uint32_t stride) {
  const hn::RebindToSigned<DQ> di;
  const hn::Full128<float> d4;
  constexpr std::size_t k = hn::MaxLanes(DQ()) / 4;  // pixels per vector
  const char* const texels = reinterpret_cast<const char*>(p.texels);
  const auto texel = [&](std::size_t i) {
    return hn::LoadU(d4, reinterpret_cast<const float*>(texels + offset[i]));
  };
  const auto wlane =
      hn::RebindMask(dq, hn::Eq(hn::And(hn::Iota(di, 0), hn::Set(di, 3)), hn::Set(di, 3)));
  // reflect in r, g and b; 0 in w, whose bits (a denormal as a float) are
  // replaced anyway, so that no denormal result slows the multiply.
  const auto reflect = hn::IfThenZeroElse(wlane, hn::Set(dq, p.reflectf));
  const auto one = hn::BitCast(dq, hn::Set(di, 1));
  for (std::size_t i = 0; i < n; i += k) {
    hn::Vec<DQ> v;
    if constexpr (k == 1) {
      v = texel(i);
    } else if constexpr (k == 2) {
      v = hn::Combine(dq, texel(i + 1), texel(i));
    } else {
      static_assert(k == 4, "pixels per vector are 1, 2 or 4");
      const hn::Half<DQ> dh;
      v = hn::Combine(dq, hn::Combine(dh, texel(i + 3), texel(i + 2)),
                      hn::Combine(dh, texel(i + 1), texel(i)));
    }
    v = hn::IfThenElse(wlane, one,
                       hn::IfThenZeroElse(hn::Eq(v, hn::Zero(dq)), hn::Mul(v, reflect)));
    if (stride == 1 && i + k <= n) {
      hn::StoreU(v, dq, reinterpret_cast<float*>(out + i));
      continue;
    }
    alignas(64) color4 buf[k];
    hn::Store(v, dq, reinterpret_cast<float*>(buf));
    for (std::size_t j = 0; j < k && i + j < n; ++j) out[(i + j) * stride] = buf[j];
  }
}

// The same from a packed picture: the texels of the packed words[0, n)
// (readable up to 4 past the last), pixel i to out[i * stride]. One pixel to
// a 128-bit block, its bytes zero-extended into the r, g and b lanes by one
// byte shuffle, decoded to texelof's floats (ChannelOf) and mixed as in
// MixTexels (the decoded m is 0 exactly where the byte is 0).
template <class DQ>
HWY_INLINE void MixWords(DQ dq, const simdpass& p, const std::uint32_t* words, std::size_t n,
                         color4* HWY_RESTRICT out, std::uint32_t stride) {
  const hn::RebindToSigned<DQ> di;
  const hn::RebindToUnsigned<DQ> du;
  constexpr std::size_t k = hn::MaxLanes(DQ()) / 4;  // pixels per vector
  // Byte shuffle of block j: lane r takes byte 2 of word j, g byte 1, b byte
  // 0, each into the low byte of its lane; 0x80 bytes give 0 (w too).
  alignas(64) static constexpr std::uint32_t pick[16] = {
      0x80808002u, 0x80808001u, 0x80808000u, 0x80808080u, 0x80808006u, 0x80808005u,
      0x80808004u, 0x80808080u, 0x8080800Au, 0x80808009u, 0x80808008u, 0x80808080u,
      0x8080800Eu, 0x8080800Du, 0x8080800Cu, 0x80808080u};
  const auto control = hn::Load(du, pick);
  const auto wlane =
      hn::RebindMask(dq, hn::Eq(hn::And(hn::Iota(di, 0), hn::Set(di, 3)), hn::Set(di, 3)));
  const auto reflect = hn::Set(dq, p.reflectf);
  const auto one = hn::BitCast(dq, hn::Set(di, 1));
  for (std::size_t i = 0; i < n; i += k) {
    // Words i to i + 3 in every block; block j keeps word i + j's bytes.
    const auto bytes = hn::TableLookupBytesOr0(hn::LoadDup128(du, words + i), control);
    const auto m = ChannelOf(dq, hn::ConvertTo(dq, hn::BitCast(di, bytes)));
    const auto v = hn::IfThenElse(wlane, one,
                                  hn::IfThenZeroElse(hn::Eq(m, hn::Zero(dq)), hn::Mul(m, reflect)));
    if (stride == 1 && i + k <= n) {
      hn::StoreU(v, dq, reinterpret_cast<float*>(out + i));
      continue;
    }
    alignas(64) color4 buf[k];
    hn::Store(v, dq, reinterpret_cast<float*>(buf));
    for (std::size_t j = 0; j < k && i + j < n; ++j) out[(i + j) * stride] = buf[j];
  }
}

// The texel of a packed word, as trace() reads it.
inline color4 TexelOfWord(std::uint32_t w) {
  return texelof(static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
                 static_cast<std::uint8_t>(w));
}

// The water colour exactly as trace() mixes it: m the sample (texel or the
// out-of-range colour), `marked` whether the marker's blue is under it.
inline color4 WaterColour(const simdpass& p, const color4& m, bool marked) {
  color4 c(0.0f, 0.0f, marked ? 1.0f : 0.0f);
  const double weight = p.oneweightf;
  c.r = static_cast<float>(m.r * p.reflect + c.r * weight);
  c.g = static_cast<float>(m.g * p.reflect + c.g * weight);
  c.b = static_cast<float>(m.b * p.reflect + c.b * weight);
  return c;
}

// The lanes `keep` of sum, and their pixel numbers k0 + lane, to sums[0, m)
// and where[0, m) (m lanes kept); either may be written up to a vector's
// length.
HWY_INLINE void Compress(VD sum, MD keep, std::size_t k0, double* sums, std::int64_t* where) {
  const D d;
  const hn::RebindToSigned<D> di64;
  // k0 + lane: Iota(0) is a constant, which the compiler keeps out of loops
  // (Iota(k0) here is built through memory, element by element).
  const auto iota =
      hn::Add(hn::Iota(di64, std::int64_t{0}), hn::Set(di64, static_cast<std::int64_t>(k0)));
#if HWY_TARGET <= HWY_AVX3 && HWY_TARGET != HWY_AVX3_ZEN4 && !HWY_HAVE_SCALABLE
  // The register form of the compress instruction: the store form is slow
  // on Intel processors, and Highway's Compress (a permute table) here
  // costs a copy of its table.
  static_assert(hn::MaxLanes(D()) == 8, "AVX-512 pixel vectors have 8 lanes");
  hn::StoreU(VD{_mm512_maskz_compress_pd(keep.raw, sum.raw)}, d, sums);
  hn::StoreU(hn::Vec<decltype(di64)>{_mm512_maskz_compress_epi64(keep.raw, iota.raw)}, di64, where);
#else
  hn::CompressStore(sum, keep, d, sums);
  hn::CompressStore(iota, hn::RebindMask(di64, keep), di64, where);
#endif
}

// The common water row, taken apart from WaterSpan so that its loop stays
// short: no ring reaches the row, the marker's z strip misses it, the mixing
// may be done in float (p.floatmix) and the mirrored rays meet the picture's
// texture row `row0` (all of them: the height on the wall is the row's).
// First every pixel's texel offset, then the colours; the few pixels in the
// marker's x strip are redone as trace() mixes them.
void PlainWaterSpan(const simdpass& p, double t, double sm, std::uint32_t row0, const double* dx,
                    std::uint32_t count, std::uint32_t stride, color4* HWY_RESTRICT out) {
  const D d;
  const DF df;
  const DU32 du32;
  const std::size_t lanes = hn::Lanes(d);
  const VD vt = hn::Set(d, t), vex = hn::Set(d, p.ex), vsm = hn::Set(d, sm);
  const VF vtx = hn::Set(df, p.txf), lo = hn::Set(df, -0.5f), hi = hn::Set(df, 0.5f);
  const VU32 rowstart = hn::Set(du32, row0 * p.width);
  const divisor divider = Divisor(p);

  // Each pixel's texel: its index in the packed words, or its byte offset
  // in the 16-byte records. Padded past the row with index 0 for MixWords's
  // whole vectors.
  const bool packed = p.rgb8 != nullptr;
  const char* const texels = reinterpret_cast<const char*>(p.texels);
  alignas(64) std::uint32_t offset[screenwidth + 2 * maxlanes];
  std::uint32_t marked[screenwidth];
  std::size_t markedcount = 0;
  for (std::size_t k0 = 0; k0 < count; k0 += lanes) {
    const VD dxv = hn::LoadU(d, dx + k0);
    // p.x = e.x + t * d.x, stored as a float; the x strip as in WaterSpan.
    const VF pxf = hn::DemoteTo(df, hn::Add(vex, hn::Mul(vt, dxv)));
    const VF dxm = hn::Sub(pxf, vtx);
    const auto xstrip = hn::And(hn::Lt(lo, dxm), hn::Lt(dxm, hi));
    // q.x = p.x + s * d.x, stored as a float, and its column.
    const VU32 column =
        Column(hn::DemoteTo(df, hn::Add(hn::PromoteTo(d, pxf), hn::Mul(vsm, dxv))), divider);
    const VU32 index = hn::Add(rowstart, column);
    // Start fetching the texels now (consecutive pixels' texels are a few
    // bytes apart: one line for every other pixel is enough, for every
    // fourth of packed ones).
    if (packed) {
      hn::Store(index, du32, offset + k0);
      for (std::size_t i = 0; i < lanes; i += 4) __builtin_prefetch(p.rgb8 + offset[k0 + i]);
    } else {
      hn::Store(hn::ShiftLeft<4>(index), du32, offset + k0);
      for (std::size_t i = 0; i < lanes; i += 2) __builtin_prefetch(texels + offset[k0 + i]);
    }
    if (HWY_UNLIKELY(!hn::AllFalse(df, xstrip))) {
      alignas(64) std::int32_t mark[maxlanes];
      hn::Store(hn::VecFromMask(DI32(), hn::RebindMask(DI32(), xstrip)), DI32(), mark);
      for (std::size_t i = 0; i < lanes && k0 + i < count; ++i)
        if (mark[i] != 0) marked[markedcount++] = static_cast<std::uint32_t>(k0 + i);
    }
  }
  if (packed) {
    // The row's words side by side, a whole vector of them at a time (the
    // indices past the row's last vector are 0), and 4 more for MixWords.
    const hn::ScalableTag<std::uint32_t> dw;
    const hn::RebindToSigned<decltype(dw)> dwi;
    for (std::size_t i = (count + lanes - 1) / lanes * lanes; i < count + 2 * maxlanes; ++i)
      offset[i] = 0;
    alignas(64) std::uint32_t words[screenwidth + 2 * maxlanes + 4];
    std::size_t gathered = 0;
    for (; gathered < count; gathered += hn::Lanes(dw))
      hn::Store(hn::GatherIndex(dw, p.rgb8, hn::BitCast(dwi, hn::Load(dw, offset + gathered))), dw,
                words + gathered);
    for (std::size_t j = gathered; j < gathered + 4; ++j) words[j] = 0;
    MixWords(hn::ScalableTag<float>(), p, words, count, out, stride);
    for (std::size_t j = 0; j < markedcount; ++j) {
      const std::uint32_t i = marked[j];
      out[i * stride] = WaterColour(p, TexelOfWord(p.rgb8[offset[i]]), true);
    }
    return;
  }
  MixTexels(hn::ScalableTag<float>(), p, offset, count, out, stride);
  for (std::size_t j = 0; j < markedcount; ++j) {
    const std::uint32_t i = marked[j];
    const color4& m = *reinterpret_cast<const color4*>(texels + offset[i]);
    out[i * stride] = WaterColour(p, m, true);
  }
}

// The same row where the mirrored rays miss the picture (or there is none):
// every pixel mixes the out-of-range colour, with the marker's blue on the x
// strip.
void BlueWaterSpan(const simdpass& p, double t, const double* dx, std::uint32_t count,
                   std::uint32_t stride, color4* HWY_RESTRICT out) {
  const D d;
  const DF df;
  const std::size_t lanes = hn::Lanes(d);
  const VD vt = hn::Set(d, t), vex = hn::Set(d, p.ex);
  const VF vtx = hn::Set(df, p.txf), lo = hn::Set(df, -0.5f), hi = hn::Set(df, 0.5f);
  const color4 plain = WaterColour(p, outofrange, false);
  const color4 marked = WaterColour(p, outofrange, true);
  for (std::size_t i = 0; i < count; ++i) out[i * stride] = plain;
  for (std::size_t k0 = 0; k0 < count; k0 += lanes) {
    const VF pxf = hn::DemoteTo(df, hn::Add(vex, hn::Mul(vt, hn::LoadU(d, dx + k0))));
    const VF dxm = hn::Sub(pxf, vtx);
    const auto xstrip = hn::And(hn::Lt(lo, dxm), hn::Lt(dxm, hi));
    if (HWY_LIKELY(hn::AllFalse(df, xstrip))) continue;
    alignas(64) std::int32_t mark[maxlanes];
    hn::Store(hn::VecFromMask(DI32(), hn::RebindMask(DI32(), xstrip)), DI32(), mark);
    for (std::size_t i = 0; i < lanes && k0 + i < count; ++i)
      if (mark[i] != 0) out[(k0 + i) * stride] = marked;
  }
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

// A row whose rays meet the water (before the wall) at parameter t and depth
// pz. The common rows go to PlainWaterSpan and BlueWaterSpan; the others
// (rings near, the marker's z strip, unusual reflect) are done here, every
// field of every colour in double as trace() has it.
void WaterSpan(const simdpass& p, double dy, double t, float pz, const double* dx,
               std::uint32_t count, std::uint32_t stride, color4* HWY_RESTRICT out) {
  const D d;
  const DF df;
  const DI32 di32;
  const DU32 du32;
  const std::size_t lanes = hn::Lanes(d);
  const double pzd = pz;

  // Marker, z strip: dz is the same for the whole row.
  const float dzm = static_cast<float>(pzd - p.tz);
  const bool zstrip = -2.0f < dzm && dzm < 2.0f;

  // Mirror parameter s = (p.z - wallz) / (0 - d.z): one per row.
  const double sm = (pzd - p.wallz) / (0.0 - p.dz);

  // The rings that can reach this row. A pixel's sum of squares is
  // ddx^2 + ddz^2 rounded, never below ddz^2 (rounding is monotonic), so a
  // ring whose ddz^2 is above its bound (or not a number) is 0 on the whole row.
  struct rowring {
    const simdring* k;
    double ddz2;
  };
  rowring near[ripplecount];
  std::size_t nearcount = 0;
  for (std::size_t i = 0; i < p.ringcount; ++i) {
    const double ddz = pzd - p.rings[i].z;
    const double ddz2 = ddz * ddz;
    if (ddz2 <= p.rings[i].shi) near[nearcount++] = rowring{&p.rings[i], ddz2};
  }

  // Where no ring bends a ray, ny = d.y and the mirrored ray's height on the
  // wall, hence its texture row, is the row's.
  const float qy0 = static_cast<float>(0.0 - dy * sm);
  const std::uint32_t row0 = truncatelow32(static_cast<double>(p.height) - qy0 * 0.5);
  const bool row0valid = !p.empty && row0 < p.height;
  if (nearcount == 0 && !zstrip && p.floatmix) {
    if (row0valid)
      PlainWaterSpan(p, t, sm, row0, dx, count, stride, out);
    else
      BlueWaterSpan(p, t, dx, count, stride, out);
    return;
  }

  const VD vt = hn::Set(d, t), vex = hn::Set(d, p.ex), vsm = hn::Set(d, sm);
  const VF vtx = hn::Set(df, p.txf);
  const VF vdy = hn::Set(df, static_cast<float>(dy));
  const VU32 vrow0 = hn::Set(du32, row0 * p.width);
  const divisor divider = Divisor(p);

  const VD vreflect = hn::Set(d, p.reflect);
  const VD vslack = hn::Set(d, p.cosslack);
  const VF vzero = hn::Set(df, p.zeroweightf), vone = hn::Set(df, p.oneweightf);
  const sample blue{hn::Zero(df), hn::Zero(df), hn::Set(df, 1.0f), hn::Set(di32, 1)};
  const bool plainmix = p.floatmix && !zstrip;

  // The rings' cosine estimates first, ring by ring: each ring's in-band
  // pixels of the row are gathered into full vectors (many vectors have only
  // a few lanes in band) and their estimates scattered back to cbuf[i], which
  // is -1 (profile 0) for the ring's other pixels. Bit i of ringsin[vector] says whether ring i
  // has a lane in band there. A lane whose sum of squares lies outside
  // [slo, shi] has profile 0 (see simdprepare); so do the lanes past the
  // row's end. The profiles do not depend on ny, so computing them first
  // changes nothing; ny itself is updated below in table order.
  alignas(64) double cbuf[ripplecount][screenwidth + maxlanes];
  alignas(64) double sums[screenwidth + 3 * maxlanes];
  alignas(64) std::int64_t where[screenwidth + 3 * maxlanes];
  std::uint8_t ringsin[screenwidth / 2 + 1] = {};
  static_assert(ripplecount <= 8, "ringsin holds a bit per ring");
  // p.x = e.x + t * d.x stored as a float, once for every ring.
  alignas(64) double pxs[screenwidth + maxlanes];
  if (nearcount != 0) {
    for (std::size_t k0 = 0; k0 < count; k0 += lanes)
      hn::Store(
          hn::PromoteTo(d, hn::DemoteTo(df, hn::Add(vex, hn::Mul(vt, hn::LoadU(d, dx + k0))))), d,
          pxs + k0);
    for (std::size_t i = 0; i < nearcount; ++i) {
      const simdring& k = *near[i].k;
      const VD kx = hn::Set(d, k.x), ddz2 = hn::Set(d, near[i].ddz2);
      const VD slo = hn::Set(d, k.slo), shi = hn::Set(d, k.shi);
      std::size_t n = 0;
      for (std::size_t k0 = 0; k0 < count; k0 += lanes) {
        const VD ddx = hn::Sub(hn::Load(d, pxs + k0), kx);
        const VD sum = hn::Add(hn::Mul(ddx, ddx), ddz2);
        const MD inband =
            hn::And(hn::FirstN(d, count - k0), hn::And(hn::Ge(sum, slo), hn::Le(sum, shi)));
        // Without branches (whether a vector has lanes in band is hard to
        // predict): a vector with none adds nothing to the list.
        const std::size_t m = hn::CountTrue(d, inband);
        hn::Store(hn::Set(d, -1.0), d, cbuf[i] + k0);
        ringsin[k0 / lanes] =
            static_cast<std::uint8_t>(ringsin[k0 / lanes] | (m != 0 ? 1u << i : 0u));
        Compress(sum, inband, k0, sums + n, where + n);
        n += m;
      }
      // Padding for the last vector's load: any value.
      for (std::size_t j = n; j < n + lanes; ++j) sums[j] = 0.0;
      if (n != 0) Profiles(k, sums, where, n, cbuf[i]);
    }
  }

  // Then the pixels in two passes: the first finds every pixel's texel (or
  // none) and starts fetching it, the second mixes the colours, by when the
  // texels of a bent row (scattered over the picture) have had time to arrive.
  enum : std::uint8_t { noblue = 0, plaintexels = 1, texels = 2 };
  alignas(64) std::uint32_t texel[screenwidth + maxlanes];
  std::uint8_t kind[screenwidth / 2 + 1];
  std::uint8_t markbits[screenwidth / 2 + 1][(maxlanes + 7) / 8];
  std::uint8_t validbits[screenwidth / 2 + 1][(maxlanes + 7) / 8];
  for (std::size_t k0 = 0; k0 < count; k0 += lanes) {
    const std::size_t v = k0 / lanes;
    const VD dxv = hn::LoadU(d, dx + k0);
    // p.x = e.x + t * d.x, stored as a float.
    const VF pxf = hn::DemoteTo(df, hn::Add(vex, hn::Mul(vt, dxv)));
    const VD px = hn::PromoteTo(d, pxf);

    // Marker: the z strip for the row, the x strip per pixel. dx = p.x -
    // target.x in double, stored as a float, is the float difference: either
    // the double one is exact, or the smaller operand is below 2^-29 of the
    // larger, too small to move the result off the larger one's float.
    hn::Mask<DF> marked;
    if (zstrip) {
      marked = hn::FirstN(df, lanes);
    } else {
      const VF dxm = hn::Sub(pxf, vtx);
      marked = hn::And(hn::Lt(hn::Set(df, -0.5f), dxm), hn::Lt(dxm, hn::Set(df, 0.5f)));
    }
    hn::StoreMaskBits(df, marked, markbits[v]);

    // ny = (1 - 0.5 * g) * ny rounded to float, ring by ring in table
    // order, twice: nylo with every profile at the low end the cosine
    // estimate allows, nyhi at the high end (see cosestimate.h). Where g is 0
    // that step leaves ny as it is (1 * ny is ny exactly, and a float through
    // double and back is itself), so those lanes keep it; an estimate of -1
    // stands for a profile of 0, or for a cosine so close to -1 that its
    // profile is below 2^-38, where the step gives ny back as well
    // ((1 - 0.5 g) * ny is then within 2^-39 of ny, relatively, and the
    // floats next to ny are 2^-24 away).
    VF nylo = vdy, nyhi = vdy;
    bool bent = false;
    const MD inrow = hn::FirstN(d, count - k0);
    for (unsigned bits = ringsin[v]; bits != 0; bits &= bits - 1) {
      const VD c = hn::Load(d, cbuf[__builtin_ctz(bits)] + k0);
      const MD bend = hn::And(inrow, hn::Ne(c, hn::Set(d, -1.0)));
      if (hn::AllFalse(d, bend)) continue;
      // g = (c + 1) * 0.5 at either end of [c - slack, c + slack], which
      // holds crcos's cosine; both steps rounded, as ringprofile has them.
      const VD glo = hn::Mul(hn::Add(hn::Sub(c, vslack), hn::Set(d, 1.0)), hn::Set(d, 0.5));
      const VD ghi = hn::Mul(hn::Add(hn::Add(c, vslack), hn::Set(d, 1.0)), hn::Set(d, 0.5));
      const VD lod = hn::PromoteTo(d, nylo), hid = hn::PromoteTo(d, nyhi);
      nylo = hn::DemoteTo(
          df,
          hn::IfThenElse(
              bend, hn::Mul(hn::Sub(hn::Set(d, 1.0), hn::Mul(hn::Set(d, 0.5), glo)), lod), lod));
      nyhi = hn::DemoteTo(
          df,
          hn::IfThenElse(
              bend, hn::Mul(hn::Sub(hn::Set(d, 1.0), hn::Mul(hn::Set(d, 0.5), ghi)), hid), hid));
      bent = true;
    }

    // Mirror to the wall: the texel, if any.
    if (p.empty || !(bent || row0valid)) {
      kind[v] = noblue;
      continue;
    }
    // q.x = p.x + s * d.x, stored as a float.
    const VU32 column = Column(hn::DemoteTo(df, hn::Add(px, hn::Mul(vsm, dxv))), divider);
    VU32 index;
    if (bent) {
      // q.y = 0 - ny * s, stored as a float; row = height - q.y * 0.5,
      // truncated. Each step is monotonic in ny (s is the row's), and ny in
      // every profile: where both ends give the same truncated row, so does
      // crcos's ny, which lies between them. The other lanes (a few in a
      // million: rows whose edge falls between the two ends, or values that
      // are not finite) get crcos's ny (ExactNy) first.
      // Mostly the two ends give the same float ny, which is then crcos's.
      const VD rowlo = RowOf(p, nylo, vsm);
      VD rowat = rowlo;
      MD open = hn::FirstN(d, 0);
      if (HWY_UNLIKELY(!hn::AllTrue(df, hn::Eq(nylo, nyhi))))
        open = hn::AndNot(hn::Eq(hn::Trunc(rowlo), hn::Trunc(RowOf(p, nyhi, vsm))), inrow);
      if (HWY_UNLIKELY(!hn::AllFalse(d, open))) {
        alignas(64) float nys[maxlanes];
        std::uint8_t redo[(maxlanes + 7) / 8];
        hn::Store(nylo, df, nys);
        hn::StoreMaskBits(d, open, redo);
        for (std::size_t i = 0; i < lanes; ++i)
          if ((redo[i / 8] >> (i % 8)) & 1)
            nys[i] = ExactNy(p, static_cast<float>(dy), pxs[k0 + i], pzd);
        rowat = RowOf(p, hn::Load(df, nys), vsm);
      }
      const VU32 row = Low32(rowat);
      const auto valid = hn::Lt(row, hn::Set(du32, p.height));
      // Off-picture lanes read texel 0 and replace it.
      index = hn::IfThenElseZero(valid, hn::Add(hn::Mul(row, hn::Set(du32, p.width)), column));
      hn::StoreMaskBits(du32, valid, validbits[v]);
      // Unmarked lanes mix as plain m * reflect here too (see the second
      // pass), off-picture ones included when the picture is packed.
      kind[v] =
          plainmix && hn::AllFalse(df, marked) && (p.rgb8 != nullptr || hn::AllTrue(du32, valid))
              ? plaintexels
              : texels;
    } else {
      index = hn::Add(vrow0, column);
      hn::StoreMaskBits(du32, hn::FirstN(du32, lanes), validbits[v]);
      // As in PlainWaterSpan: unmarked lanes of an unbent row are plain m * reflect.
      kind[v] = plainmix && hn::AllFalse(df, marked) ? plaintexels : texels;
    }
    hn::Store(index, du32, texel + k0);
    if (p.rgb8 != nullptr) {
      for (std::size_t i = 0; i < lanes; ++i) __builtin_prefetch(p.rgb8 + texel[k0 + i]);
    } else {
      for (std::size_t i = 0; i < lanes; ++i) __builtin_prefetch(&p.texels[texel[k0 + i]]);
    }
  }

  for (std::size_t k0 = 0; k0 < count; k0 += lanes) {
    const std::size_t v = k0 / lanes;
    sample m = blue;
    if (kind[v] == plaintexels && p.rgb8 != nullptr) {
      // Off-picture lanes take the word 0x0000FF, whose texel is the
      // out-of-range colour (0, 0, 1) to the bit.
      alignas(64) std::uint32_t words[maxlanes + 4] = {};
      hn::Store(hn::IfThenElse(
                    hn::LoadMaskBits(du32, validbits[v]),
                    hn::GatherIndex(du32, p.rgb8, hn::BitCast(di32, hn::Load(du32, texel + k0))),
                    hn::Set(du32, 0xFFu)),
                du32, words);
      MixWords(hn::ScalableTag<float>(), p, words, count - k0 < lanes ? count - k0 : lanes,
               out + k0 * stride, stride);
      continue;
    }
    if (kind[v] == plaintexels) {
      alignas(64) std::uint32_t offset[maxlanes];
      hn::Store(hn::ShiftLeft<4>(hn::Load(du32, texel + k0)), du32, offset);
      MixTexels(hn::ScalableTag<float>(), p, offset, count - k0 < lanes ? count - k0 : lanes,
                out + k0 * stride, stride);
      continue;
    }
    if (kind[v] == texels) m = Fetch(p, texel + k0, hn::LoadMaskBits(du32, validbits[v]));

    // c = m * reflect + (water colour) * waterweight, in double; the water
    // colour is 0, or 1 in blue on the marker.
    const auto marked = hn::LoadMaskBits(df, markbits[v]);
    const sample c{Mix(m.r, vreflect, vzero), Mix(m.g, vreflect, vzero),
                   Mix(m.b, vreflect, hn::IfThenElse(marked, vone, vzero)), hn::Set(di32, 1)};
    Put(c, out, k0, count, stride);
  }
}

// A row whose rays read the wall directly: the height on the wall is the
// row's, the column each column's (simdprepare), and the texel is the pixel,
// w included. Plain 16-byte copies; from a packed picture, its words
// decoded (w is 1 in every texel of it).
void MissSpan(const simdpass& p, double dy, const std::uint32_t* misscol, std::uint32_t count,
              std::uint32_t stride, color4* HWY_RESTRICT out) {
  // q.y = e.y + s * d.y, stored as a float; row = height - q.y * 0.5.
  const float qy = static_cast<float>(p.ey + p.sw * dy);
  const std::uint32_t row = truncatelow32(static_cast<double>(p.height) - qy * 0.5);
  if (p.empty || row >= p.height) {
    for (std::uint32_t k = 0; k < count; ++k) out[k * stride] = color4(0.0f, 0.0f, 1.0f);
    return;
  }
  if (p.rgb8 != nullptr) {
    const DU32 du32;
    const DI32 di32;
    const std::size_t lanes = hn::Lanes(du32);
    const std::uint32_t* words = p.rgb8 + std::size_t{row} * p.width;
    alignas(64) std::uint32_t column[maxlanes];
    for (std::size_t k0 = 0; k0 < count; k0 += lanes) {
      // The columns of pixels k0, k0 + 1, ... (the last one again past the span).
      for (std::size_t i = 0; i < lanes; ++i)
        column[i] = misscol[(k0 + i < count ? k0 + i : count - 1) * stride];
      const VU32 w = hn::GatherIndex(du32, words, hn::BitCast(di32, hn::Load(du32, column)));
      Put(Unpack(w), out, k0, count, stride);
    }
    return;
  }
  const color4* line = p.texels + std::size_t{row} * p.width;
  for (std::uint32_t k = 0; k < count; ++k) {
    const color4 m = line[misscol[k * stride]];
    if (m.w != 0) out[k * stride] = m;
  }
}

// One span of row `row`: columns col0, col0 + stride, ... (count of them).
void TraceSpan(const simdpass& p, std::uint32_t row, std::uint32_t col0, std::uint32_t stride,
               std::uint32_t count, color4* out) {
  // Water test, one per row: d.y > 0 misses; else t = e.y / (0 - d.y) and
  // p.z = e.z + t * d.z (stored as a float) must lie before the wall.
  const double dy = p.dy[row];
  if (!(dy > 0.0)) {
    const double t = p.ey / (0.0 - dy);
    const float pz = static_cast<float>(p.ez + t * p.dz);
    if (p.wallz > pz) {
      if (stride == 1) {
        WaterSpan(p, dy, t, pz, p.dx.data() + col0, count, 1, out);
        return;
      }
      // Every stride-th column's d.x side by side, and a vector's worth past
      // the last.
      alignas(64) double dx[screenwidth + simdpass::pad];
      for (std::uint32_t k = 0; k < count; ++k) dx[k] = p.dx[col0 + k * stride];
      for (std::uint32_t k = count; k < count + simdpass::pad; ++k) dx[k] = dx[count - 1];
      WaterSpan(p, dy, t, pz, dx, count, stride, out);
      return;
    }
  }
  MissSpan(p, dy, p.misscol.data() + col0, count, stride, out);
}

#endif  // HWY_TARGET

}  // namespace HWY_NAMESPACE
}  // namespace pellumsimd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace pellumsimd {

HWY_EXPORT(TargetName);
HWY_EXPORT(TraceSpan);
HWY_EXPORT(ProfilesSpan);
HWY_EXPORT(CosEstimateSpan);
HWY_EXPORT(UnpackSpan);

// The dispatch functions, beside HWY_EXPORT: the one place that names the
// kernels' per-target table.
const char* dispatchtargetname() {
  return HWY_DYNAMIC_DISPATCH(TargetName)();
}
void dispatchprofiles(const simdring& k, const double* sum, std::size_t n, double* g) {
  HWY_DYNAMIC_DISPATCH(ProfilesSpan)(k, sum, n, g);
}
void dispatchcosestimate(const double* u, std::size_t n, double* c) {
  HWY_DYNAMIC_DISPATCH(CosEstimateSpan)(u, n, c);
}
void dispatchunpack(const std::uint32_t* words, std::size_t n, color4* out) {
  HWY_DYNAMIC_DISPATCH(UnpackSpan)(words, n, out);
}
void dispatchtrace(const simdpass& p, std::uint32_t row, std::uint32_t col0, std::uint32_t stride,
                   std::uint32_t count, color4* out) {
  HWY_DYNAMIC_DISPATCH(TraceSpan)(p, row, col0, stride, count, out);
}

}  // namespace pellumsimd

namespace {
double cosslack = 0.0;  // simdsetcosslack's
}  // namespace

void simdsetcosslack(double slack) {
  cosslack = slack;
}

void simdcosestimate(const double* u, std::size_t n, double* c) {
  pellumsimd::dispatchcosestimate(u, n, c);
}

const char* simdtarget() {
  return pellumsimd::dispatchtargetname();
}

bool simdprepare(const passframe& f, const float* u, const float* v, simdpass& p) {
  if (simdtarget() == nullptr) return false;

  // The camera basis that the per-row values rely on (a zero of either sign).
  const mat3& m = f.view;
  if (!(m.right.x == 1.0f && m.right.y == 0.0f && m.right.z == 0.0f && m.up.x == 0.0f &&
        m.up.y == 1.0f && m.up.z == 0.0f))
    return false;

  // Each column's d.x and each row's d.y, from the same expression as the
  // reference's rays. d.z is forward.z plus zeros whose signs vary from
  // pixel to pixel: when forward.z is a zero too, d.z is +0 or -0 by pixel.
  // Nothing reads that sign: d.z enters as 0 - d.z (+0 either way) and as
  // e.z + t * d.z, which is e.z (or not a number) unless e.z is -0; the
  // raster pass puts e.z at +0, and a -0 is left to the reference.
  for (std::size_t c = 0; c < screenwidth; ++c) {
    if (u[c] == 0.0f) return false;
    p.dx[c] = raydirection(m, u[c], v[0]).x;
  }
  for (std::size_t c = screenwidth; c < p.dx.size(); ++c) p.dx[c] = p.dx[screenwidth - 1];
  for (std::size_t r = 0; r < screenheight; ++r) {
    if (v[r] == 0.0f) return false;
    p.dy[r] = raydirection(m, u[0], v[r]).y;
  }
  p.dz = raydirection(m, u[0], v[0]).z;

  p.ex = f.eye.x;
  p.ey = f.eye.y;
  p.ez = f.eye.z;
  if (f.eye.z == 0.0f && std::signbit(f.eye.z)) return false;  // see d.z above
  p.txf = f.target.x;
  p.tz = f.target.z;
  p.wallz = f.wallz;
  p.reflect = f.reflect;
  p.reflectf = f.reflect;
  const double zeroweight = 0.0 * static_cast<double>(f.waterweight);  // +0, -0 or not a number
  p.zeroweightf = static_cast<float>(zeroweight);
  p.oneweightf = f.waterweight;  // 1 * waterweight
  p.floatmix = std::isfinite(f.reflect) && f.reflect != 0.0f && zeroweight == 0.0 &&
               !std::signbit(zeroweight);
  p.sw = (p.ez - p.wallz) / (0.0 - p.dz);

  // The texture and its divisor.
  p.texels = f.texels;
  p.width = f.width;
  p.height = f.height;
  p.empty = f.width == 0 || f.height == 0;
  p.rgb8 = p.empty ? nullptr : f.rgb8;
#ifdef PELLUM_SANITIZE
  // A packed copy left behind by code that changed the texels would draw the
  // old picture on this path only: stop loudly (packtexture was not called).
  if (p.rgb8 != nullptr) {
    const std::size_t count = std::size_t{p.width} * p.height;
    const std::size_t at = firstunpacked(p.texels, p.rgb8, count);
    if (at != count) {
      std::fprintf(stderr,
                   "pellum: the wall texture's packed copy (rgb8) does not match its texels at "
                   "texel %zu of %zu: whoever changes texels must call packtexture (or "
                   "freetexture first)\n",
                   at, count);
      std::abort();
    }
  }
#endif
  p.magic = 0;
  p.more = 0;
  if (p.width >= 2) {
    const auto divider = libdivide::libdivide_u32_branchfree_gen(p.width);
    p.magic = divider.magic;
    p.more = divider.more;
  }

  // A ray that reads the wall directly: q.x = e.x + s * d.x, stored as a
  // float, with s the frame's; its column is the column's.
  for (std::size_t c = 0; c < p.misscol.size(); ++c) {
    const float qx = static_cast<float>(p.ex + p.sw * p.dx[c]);
    p.misscol[c] = p.width == 0 ? 0 : truncatelow32(qx) % p.width;
  }

  // The rings' bands. ringprofile(r, v, dist) is 0 unless v > 1 and
  // u = (dist - lo) / (hi - lo) lies in [0, 1), with lo = r - half and
  // hi = r + half stored as floats, half = (100 - v) / 2. Every step from the
  // sum of squares S to u (square root, roundings, subtraction, division by
  // hi - lo) is monotonic, so the lanes with a nonzero profile have S in an
  // interval; [slo, shi] holds it with room to spare.
  p.cosslack = cosslack != 0.0 ? cosslack : simdpass::bandslack;
  p.ringcount = 0;
  for (const ripple& rp : f.rings) {
    if (!(rp.v > 1.0f)) continue;  // profile 0 at its first test
    const double half = (100.0 - rp.v) * 0.5;
    const float lo = static_cast<float>(rp.r - half);
    const float hi = static_cast<float>(rp.r + half);
    simdring k;
    k.x = rp.x;
    k.z = rp.z;
    k.r = rp.r;
    k.v = rp.v;
    k.lo = lo;
    k.rspan = 1.0 / (static_cast<double>(hi) - lo);
    if (lo < hi) {
      // hi <= 0: dist >= 0 >= hi, u >= 1 everywhere.
      if (!(hi > 0.0f)) continue;
      // S > hi^2 (exact in double: a float squared) gives sqrt(S) > hi, so
      // dist >= hi and u >= 1.
      k.shi = static_cast<double>(hi) * hi;
      // S < (lo (1 - 2^-22))^2 gives sqrt(S) < lo (1 - 2^-23), so dist is at
      // most the float below lo, and u is a negative normal float (lo is
      // at least 2^-60 and hi - lo under 100 + 2^-21 hi): below 0. Smaller
      // lo: no lower bound.
      if (lo >= 0x1p-60f) {
        const double inner = static_cast<double>(lo) * (1.0 - 0x1p-22);
        k.slo = inner * inner;
      } else {
        k.slo = -1.0;
      }
    } else if (lo > hi) {
      // v > 100 turns the band inside out; every lane takes the profile.
      k.slo = -1.0;
      k.shi = HUGE_VAL;
    } else {
      // lo = hi (or not a number): u is infinite or not a number everywhere.
      continue;
    }
    p.rings[p.ringcount++] = k;
  }
  return true;
}

void simdprofiles(const simdring& k, const double* sum, std::size_t n, double* c) {
  pellumsimd::dispatchprofiles(k, sum, n, c);
}

void simdunpack(const std::uint32_t* words, std::size_t n, color4* out) {
  pellumsimd::dispatchunpack(words, n, out);
}

void simdtracespan(const simdpass& p, std::uint32_t row, std::uint32_t col0, std::uint32_t stride,
                   std::uint32_t count, color4* out) {
  if (count == 0) return;
  pellumsimd::dispatchtrace(p, row, col0, stride, count, out);
}

#endif  // HWY_ONCE
