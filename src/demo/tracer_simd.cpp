// Vector kernels of the raster pass (see tracer_simd.h), one per SIMD target
// through Google Highway's foreach_target: this file is compiled once for
// each target, and HWY_DYNAMIC_DISPATCH calls the best one the processor has.
// It holds the spans and the dispatch; the kernels' parts are in demo/simd:
// lanes-inl.h (vector types, rounding, the texture column), texels-inl.h
// (fetching, decoding and mixing texels) and rings-inl.h (the rings' cosine
// estimates and the bending of ny), each compiled here once per target;
// demo/simd/prepare.cpp makes the per-frame tables.
//
// Implemented: the whole of trace() for every SIMD target Highway compiles
// (SSE2 to AVX-512 on x86-64; NEON, SVE and SVE2 on arm64), lanes
// in double precision where trace() computes in double, every value that
// trace() stores as a float rounded to float at the same step; sample
// coordinates beyond +-2^31 take a slower vector step. The ring profile's
// distance, band position and cosine only move the bent ray's texture row,
// through steps that are all monotonic, so the kernels take a short
// polynomial estimate of the cosine (cosestimate.h), carry ny for both ends
// of their joint error allowance, and take the row both ends agree on. Most
// rings take the float tier (float square root, band position and
// estimate, simdringfor's allowance); the rays whose row that leaves open
// are bent again on the double tier (ringprofile's distance to the bit, the
// band position by a multiply, a closer estimate), and the rare rays whose
// row that leaves open get crcos's ny (ExactNy). A picture whose texels are all texelof of some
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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "demo/ripples.h"
#include "demo/texture.h"
#include "demo/tracer.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "demo/tracer_simd.cpp"
#include <hwy/cache_control.h>
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "demo/simd/lanes-inl.h"
#include "demo/simd/rings-inl.h"
#include "demo/simd/texels-inl.h"

HWY_BEFORE_NAMESPACE();
namespace pellumsimd {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR

const char* TargetName() {
  return nullptr;
}
void TraceSpan(const simdpass&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, color4*,
               std::uint32_t*) {}
bool StreamsFaster() {
  return false;
}

#else

const char* TargetName() {
  return hwy::TargetName(HWY_TARGET);
}

// Whether streamed stores write a frame's worth of memory faster than plain
// ones (simdstreaming): three rounds, each writing it once each way to
// start from what that way leaves in the caches and then again timed;
// each way's fastest. (x86 only: elsewhere Highway's streaming store is a
// plain one, or close to it.)
bool StreamsFaster() {
#if HWY_ARCH_X86
  const hn::ScalableTag<float> df;
  const std::size_t n = std::size_t{screenwidth} * screenheight * 4;  // a frame's floats
  // Vectors aligned as the frame's rows are (a vector's length past it, at most 64 bytes).
  std::vector<float> buf(n + 16);
  float* to = buf.data();
  while (reinterpret_cast<std::uintptr_t>(to) % 64 != 0) ++to;
  const auto one = hn::Set(df, 1.0f);
  using clock = std::chrono::steady_clock;
  clock::duration best[2] = {clock::duration::max(), clock::duration::max()};
  volatile float sink = 0.0f;  // so that the writes are not left out
  for (int round = 0; round < 3; ++round) {
    for (int streamed = 0; streamed < 2; ++streamed) {
      clock::duration took{};
      for (int pass = 0; pass < 2; ++pass) {
        const clock::time_point start = clock::now();
        for (std::size_t i = 0; i < n; i += hn::Lanes(df)) {
          if (streamed != 0)
            hn::Stream(one, df, to + i);
          else
            hn::Store(one, df, to + i);
        }
        hwy::FlushStream();
        took = clock::now() - start;
        sink = sink + to[(pass + round) * 4099 % n];
      }
      best[streamed] = std::min(best[streamed], took);
    }
  }
  return best[1] < best[0];
#else
  return false;
#endif
}

// The common water row, taken apart from WaterSpan so that its loop stays
// short: no ring reaches the row, the marker's z strip misses it, the mixing
// may be done in float (p.floatmix) and the mirrored rays meet the picture's
// texture row `row0` (all of them: the height on the wall is the row's).
// First every pixel's texel offset, then the colours; the vectors with
// pixels in the marker's x strip are redone as trace() mixes them.
void PlainWaterSpan(const simdpass& p, double t, double sm, std::uint32_t row0, const double* dx,
                    std::uint32_t count, std::uint32_t stride, color4* HWY_RESTRICT out,
                    std::uint32_t* HWY_RESTRICT shown) {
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
  std::uint32_t marked[screenwidth];  // pixels on the strip
  std::size_t markedcount = 0;
  // The vectors with pixels on the strip (their first pixels), and each
  // one's strip lanes as a mask vector at marklanes + k0.
  std::uint32_t markedvectors[screenwidth / 2 + 1];
  std::size_t markedvectorcount = 0;
  alignas(64) std::int32_t marklanes[screenwidth + maxlanes];
  for (std::size_t k0 = 0; k0 < count; k0 += lanes) {
    const VD dxv = hn::LoadU(d, dx + k0);
    // p.x = e.x + t * d.x, stored as a float; the x strip as in TexelRows.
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
      std::int32_t* mark = marklanes + k0;
      hn::Store(hn::VecFromMask(DI32(), hn::RebindMask(DI32(), xstrip)), DI32(), mark);
      markedvectors[markedvectorcount++] = static_cast<std::uint32_t>(k0);
      if (!packed)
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
    ShowWords(p, words, count, out, shown, stride);
    // The strip's vectors again, every lane mixed in double as MixRow mixes
    // them, the water's blue on the strip's lanes (the others come out as
    // the float mix made them).
    const VD vreflect = hn::Set(d, p.reflect);
    const VF vzero = hn::Set(df, p.zeroweightf), vone = hn::Set(df, p.oneweightf);
    for (std::size_t j = 0; j < markedvectorcount; ++j) {
      const std::size_t k0 = markedvectors[j];
      const auto mark = hn::RebindMask(df, hn::MaskFromVec(hn::Load(DI32(), marklanes + k0)));
      VF mr, mg, mb;
      Unpack(hn::Load(du32, words + k0), mr, mg, mb);
      const VF r = Mix(mr, vreflect, vzero), g = Mix(mg, vreflect, vzero),
               b = Mix(mb, vreflect, hn::IfThenElse(mark, vone, vzero));
      Put(r, g, b, out, k0, count, stride);
      Show(df, r, g, b, out, shown, k0, count, stride);
    }
    return;
  }
  MixTexels(hn::ScalableTag<float>(), p, offset, count, out, stride);
  for (std::size_t j = 0; j < markedcount; ++j) {
    const std::uint32_t i = marked[j];
    const color4& m = *reinterpret_cast<const color4*>(texels + offset[i]);
    out[i * stride] = WaterColour(p, m, true);
  }
  // 16-byte texels (a picture without a packed copy, rare): the words from
  // the colours written.
  gfxout::convertspan(out, stride, count, shown);
}

// The same row where the mirrored rays miss the picture (or there is none):
// every pixel mixes the out-of-range colour, with the marker's blue on the x
// strip.
void BlueWaterSpan(const simdpass& p, double t, const double* dx, std::uint32_t count,
                   std::uint32_t stride, color4* HWY_RESTRICT out,
                   std::uint32_t* HWY_RESTRICT shown) {
  const D d;
  const DF df;
  const std::size_t lanes = hn::Lanes(d);
  const VD vt = hn::Set(d, t), vex = hn::Set(d, p.ex);
  const VF vtx = hn::Set(df, p.txf), lo = hn::Set(df, -0.5f), hi = hn::Set(df, 0.5f);
  const color4 plain = WaterColour(p, outofrange, false);
  const color4 marked = WaterColour(p, outofrange, true);
  const std::uint32_t plainword = gfxout::pixel(plain);
  const std::uint32_t markedword = gfxout::pixel(marked);
  for (std::size_t i = 0; i < count; ++i) {
    out[i * stride] = plain;
    shown[i * stride] = plainword;
  }
  for (std::size_t k0 = 0; k0 < count; k0 += lanes) {
    const VF pxf = hn::DemoteTo(df, hn::Add(vex, hn::Mul(vt, hn::LoadU(d, dx + k0))));
    const VF dxm = hn::Sub(pxf, vtx);
    const auto xstrip = hn::And(hn::Lt(lo, dxm), hn::Lt(dxm, hi));
    if (HWY_LIKELY(hn::AllFalse(df, xstrip))) continue;
    alignas(64) std::int32_t mark[maxlanes];
    hn::Store(hn::VecFromMask(DI32(), hn::RebindMask(DI32(), xstrip)), DI32(), mark);
    for (std::size_t i = 0; i < lanes && k0 + i < count; ++i)
      if (mark[i] != 0) {
        out[(k0 + i) * stride] = marked;
        shown[(k0 + i) * stride] = markedword;
      }
  }
}

// One water row's work, which WaterSpan's three stages share: what the row
// gives, then what each stage leaves for the next. (About 7 KB, on
// WaterSpan's stack, none of it zeroed.)
struct waterrow {
  // The row: its rays' d.x (padded by a vector past the last), pixel count
  // and output stride; d.y, the water's parameter t and depth p.z, and the
  // mirror parameter s, one per row.
  const double* dx;
  std::uint32_t count;
  std::uint32_t stride;
  double dy, t, pzd, sm;
  bool zstrip;  // the marker's z strip covers the row
  // The texture row of the unbent mirrored rays (row0valid: on the picture).
  std::uint32_t row0;
  bool row0valid;
  // The rings that can reach the row, and each one's ddz^2.
  struct rowring {
    const simdring* k;
    double ddz2;
    float factorslack;  // simdfactorslack of its allowance
  };
  rowring near[ripplecount];
  std::size_t nearcount;

  // p.x of every pixel (stored as a float), and from RingBends ny at both
  // ends of the allowance once every ring near the row has bent it.
  alignas(64) double pxs[screenwidth + maxlanes];
  alignas(64) float nylo[screenwidth + maxlanes];
  alignas(64) float nyhi[screenwidth + maxlanes];

  // TexelRows: every pixel's texel index, and for each vector how its
  // colours mix, which lanes are on the marker and which read the picture.
  enum : std::uint8_t { noblue = 0, plaintexels = 1, texels = 2 };
  alignas(64) std::uint32_t texel[screenwidth + maxlanes];
  std::uint8_t kind[screenwidth / 2 + 1];
  std::uint8_t markbits[screenwidth / 2 + 1][(maxlanes + 7) / 8];
  std::uint8_t validbits[screenwidth / 2 + 1][(maxlanes + 7) / 8];
  // LoadMaskBits may read 8 bytes (SVE's does) where a row holds fewer: the
  // last row's read stays in the record.
  std::uint8_t maskbitsslack[8];
};

// The first stage: ny bent by every ring near the row, at both ends of the
// allowance (BendBy), ring by ring in table order (each pixel's ny is bent
// by its rings in that order; which pixel goes first does not matter). For
// each ring, the in-band pixels of the row are gathered into full vectors
// (many vectors have only a few lanes in band), their factors computed
// side by side (Profiles, FloatProfiles), and spread back over their lanes,
// with 1 for the ring's other pixels. A lane whose sum of squares lies
// outside [slo, shi] has profile 0 (see simdprepare); so do the lanes past
// the row's end.
HWY_INLINE void RingBends(waterrow& w) {
  const D d;
  const DF df;
  const std::size_t lanes = hn::Lanes(d);
  const std::size_t count = w.count;
  const VF vdy = hn::Set(df, static_cast<float>(w.dy));
  // ny = d.y to start with.
  for (std::size_t k0 = 0; k0 < count; k0 += lanes) {
    hn::Store(vdy, df, w.nylo + k0);
    hn::Store(vdy, df, w.nyhi + k0);
  }
  // One ring's in-band sums and then their factors, side by side in pixel
  // order: bandbits[vector] says which lanes of the vector are in band, and
  // their factors start at factors[bandat[vector]].
  alignas(64) double sums[screenwidth + 3 * maxlanes];
  alignas(64) float factors[screenwidth + 4 * maxlanes];
  std::uint16_t bandat[screenwidth / 2 + 1];
  // (LoadMaskBits may read 8 bytes, as SVE's does.)
  std::uint8_t bandbits[screenwidth / 2 + 1 + 8][(maxlanes + 7) / 8];
  for (std::size_t i = 0; i < w.nearcount; ++i) {
    const simdring& k = *w.near[i].k;
    const VD kx = hn::Set(d, k.x), ddz2 = hn::Set(d, w.near[i].ddz2);
    const VD slo = hn::Set(d, k.slo), shi = hn::Set(d, k.shi);
    std::size_t n = 0;
    const bandreach reach = simdbandreach(w.pxs, count, lanes, k, w.near[i].ddz2);
    for (std::size_t run = 0; run < 2; ++run)
      for (std::size_t k0 = reach.first[run]; k0 < reach.end[run]; k0 += lanes) {
        const VD ddx = hn::Sub(hn::Load(d, w.pxs + k0), kx);
        const VD sum = hn::Add(hn::Mul(ddx, ddx), ddz2);
        const MD inband =
            hn::And(hn::FirstN(d, count - k0), hn::And(hn::Ge(sum, slo), hn::Le(sum, shi)));
        // Without branches (whether a vector has lanes in band is hard to
        // predict): a vector with none adds nothing to the list.
        const std::size_t v = k0 / lanes;
        bandat[v] = static_cast<std::uint16_t>(n);
        hn::StoreMaskBits(d, inband, bandbits[v]);
        Compress(sum, inband, sums + n);
        n += hn::CountTrue(d, inband);
      }
    // Padding for the last vectors' loads: any value.
    for (std::size_t j = n; j < n + 2 * lanes; ++j) sums[j] = 0.0;
    if (n == 0) continue;
    if (k.floattier)
      FloatProfiles<true>(k, sums, n, factors);
    else
      Profiles<true>(k, sums, n, factors);
    const VF e = hn::Set(df, w.near[i].factorslack);
    for (std::size_t run = 0; run < 2; ++run)
      for (std::size_t k0 = reach.first[run]; k0 < reach.end[run]; k0 += lanes) {
        const std::size_t v = k0 / lanes;
        const auto band = hn::LoadMaskBits(df, bandbits[v]);
        VF nylo = hn::Load(df, w.nylo + k0), nyhi = hn::Load(df, w.nyhi + k0);
        BendBy(ExpandFactors(band, factors + bandat[v]), hn::IfThenElseZero(band, e), nylo, nyhi);
        hn::Store(nylo, df, w.nylo + k0);
        hn::Store(nyhi, df, w.nyhi + k0);
      }
  }
}

// The lanes of `inrow` whose rows at the two ends of the allowance differ
// (rowlo: the row before truncation at nylo).
HWY_INLINE MD Open(const simdpass& p, VF nyhi, VD rowlo, VD negsm, MD inrow) {
  return hn::AndNot(hn::Eq(hn::Trunc(rowlo), hn::Trunc(RowOf(p, nyhi, negsm))), inrow);
}

// ny of the vector at k0 at both ends of the double tier's allowance
// (p.cosslack) for every ring near the row, in table order: the rings'
// sums, band tests and ProfileOf for this vector alone, without the
// row-long gathering of RingBends.
HWY_NOINLINE void DoubleBend(const simdpass& p, const waterrow& w, std::size_t k0, MD inrow,
                             VF& nylo, VF& nyhi) {
  const D d;
  const VD px = hn::Load(d, w.pxs + k0);
  const VD slack = hn::Set(d, p.cosslack);
  for (std::size_t i = 0; i < w.nearcount; ++i) {
    const simdring& k = *w.near[i].k;
    const VD ddx = hn::Sub(px, hn::Set(d, k.x));
    const VD sum = hn::Add(hn::Mul(ddx, ddx), hn::Set(d, w.near[i].ddz2));
    const MD inband =
        hn::And(inrow, hn::And(hn::Ge(sum, hn::Set(d, k.slo)), hn::Le(sum, hn::Set(d, k.shi))));
    if (hn::AllFalse(d, inband)) continue;
    Bend(hn::IfThenElse(inband, ProfileOf(k, sum), hn::Set(d, -1.0)), slack, inrow, nylo, nyhi);
  }
}

// The second stage, the first pass over the pixels: the marker's lanes, ny
// bent by every ring (at both ends of the allowance), and the texel each
// pixel reads (or none), whose fetching it starts; MixRow, the second pass,
// mixes the colours, by when the texels of a bent row (scattered over the
// picture) have had time to arrive.
HWY_INLINE void TexelRows(const simdpass& p, waterrow& w) {
  const D d;
  const DF df;
  const DU32 du32;
  const std::size_t lanes = hn::Lanes(d);
  const std::size_t count = w.count;
  const VD vsm = hn::Set(d, w.sm);
  const VD vnegsm = hn::Set(d, -w.sm);
  const VF vtx = hn::Set(df, p.txf);
  const VF vdy = hn::Set(df, static_cast<float>(w.dy));
  const VU32 vrow0 = hn::Set(du32, w.row0 * p.width);
  const divisor divider = Divisor(p);
  const int widthshift = p.width == 0 ? 0 : __builtin_ctz(p.width);
  const bool plainmix = p.floatmix && !w.zstrip;
  // A bent vector's texels from its rows before truncation: each lane's
  // index (0 off the picture), which lanes are on it, and how the vector
  // mixes.
  const auto place = [&](std::size_t v, VD rowat, VU32 column, hn::Mask<DF> marked) {
    const VU32 row = Low32(rowat);
    const auto valid = hn::Lt(row, hn::Set(du32, p.height));
    // Off-picture lanes read texel 0 and replace it.
    // row * width: a shift for a width that is a power of two (the
    // valid rows' products stay below 2^32 either way).
    const VU32 rowstart =
        divider.pow2 ? hn::ShiftLeftSame(row, widthshift) : hn::Mul(row, hn::Set(du32, p.width));
    hn::StoreMaskBits(du32, valid, w.validbits[v]);
    // Unmarked lanes mix as plain m * reflect here too (see the second
    // pass), off-picture ones included when the picture is packed.
    w.kind[v] =
        plainmix && hn::AllFalse(df, marked) && (p.rgb8 != nullptr || hn::AllTrue(du32, valid))
            ? waterrow::plaintexels
            : waterrow::texels;
    return hn::IfThenElseZero(valid, hn::Add(rowstart, column));
  };
  // Start fetching a vector's texels.
  const auto fetch = [&](std::size_t k0) {
    if (p.rgb8 != nullptr) {
      for (std::size_t i = 0; i < lanes; ++i) __builtin_prefetch(p.rgb8 + w.texel[k0 + i]);
    } else {
      for (std::size_t i = 0; i < lanes; ++i) __builtin_prefetch(&p.texels[w.texel[k0 + i]]);
    }
  };
  std::uint16_t opened[screenwidth];  // the vectors left open (first pixels)
  std::size_t openedcount = 0;
  for (std::size_t k0 = 0; k0 < count; k0 += lanes) {
    const std::size_t v = k0 / lanes;
    const VD dxv = hn::LoadU(d, w.dx + k0);
    const VD px = hn::Load(d, w.pxs + k0);
    const VF pxf = hn::DemoteTo(df, px);

    // Marker: the z strip for the row, the x strip per pixel. dx = p.x -
    // target.x in double, stored as a float, is the float difference: either
    // the double one is exact, or the smaller operand is below 2^-29 of the
    // larger, too small to move the result off the larger one's float.
    hn::Mask<DF> marked;
    if (w.zstrip) {
      marked = hn::FirstN(df, lanes);
    } else {
      const VF dxm = hn::Sub(pxf, vtx);
      marked = hn::And(hn::Lt(hn::Set(df, -0.5f), dxm), hn::Lt(dxm, hn::Set(df, 0.5f)));
    }
    hn::StoreMaskBits(df, marked, w.markbits[v]);

    // ny at both ends (RingBends); bent where some lane's ny moved.
    VF nylo = vdy, nyhi = vdy;
    if (w.nearcount != 0) {
      nylo = hn::Load(df, w.nylo + k0);
      nyhi = hn::Load(df, w.nyhi + k0);
    }
    const MD inrow = hn::FirstN(d, count - k0);
    const bool bent = !hn::AllTrue(df, hn::And(hn::Eq(nylo, vdy), hn::Eq(nyhi, vdy)));

    // Mirror to the wall: the texel, if any.
    if (p.empty || !(bent || w.row0valid)) {
      w.kind[v] = waterrow::noblue;
      continue;
    }
    // q.x = p.x + s * d.x, stored as a float.
    const VU32 column = Column(hn::DemoteTo(df, hn::Add(px, hn::Mul(vsm, dxv))), divider);
    VU32 index;
    if (bent) {
      // q.y = 0 - ny * s, stored as a float; row = height - q.y * 0.5,
      // truncated. Each step is monotonic in ny (s is the row's), and ny in
      // every profile: where both ends give the same truncated row, so does
      // crcos's ny, which lies between them. The vectors with other lanes
      // (rows whose edge falls between the two ends, or values that are not
      // finite) are done again after the row's others (below); until then
      // they take the low end's row.
      const VD rowat = RowOf(p, nylo, vnegsm);
      const MD open = Open(p, nyhi, rowat, vnegsm, inrow);
      opened[openedcount] = static_cast<std::uint16_t>(k0);
      openedcount += hn::AllFalse(d, open) ? 0 : 1;
      index = place(v, rowat, column, marked);
    } else {
      index = hn::Add(vrow0, column);
      hn::StoreMaskBits(du32, hn::FirstN(du32, lanes), w.validbits[v]);
      // As in PlainWaterSpan: unmarked lanes of an unbent row are plain m * reflect.
      w.kind[v] = plainmix && hn::AllFalse(df, marked) ? waterrow::plaintexels : waterrow::texels;
    }
    hn::Store(index, du32, w.texel + k0);
    // The texels of bent rays lie anywhere in the picture: start fetching
    // them now. (Unbent ones run along the row's texture row, which the
    // processor's own prefetching follows.)
    if (bent) fetch(k0);
  }

  // The vectors left open: RingBends's float factors and the float tier's
  // allowance leave about one bent ray in two thousand open. Such a vector
  // is bent again by Bend's steps in double on the double tier, whose
  // allowance leaves a few in a million, and those lanes get crcos's ny
  // (ExactNy).
  for (std::size_t j = 0; j < openedcount; ++j) {
    const std::size_t k0 = opened[j];
    const std::size_t v = k0 / lanes;
    const VD dxv = hn::LoadU(d, w.dx + k0);
    const VD px = hn::Load(d, w.pxs + k0);
    const VU32 column = Column(hn::DemoteTo(df, hn::Add(px, hn::Mul(vsm, dxv))), divider);
    const MD inrow = hn::FirstN(d, count - k0);
    VF nylo = vdy, nyhi = vdy;
    DoubleBend(p, w, k0, inrow, nylo, nyhi);
    VD rowat = RowOf(p, nylo, vnegsm);
    const MD open = Open(p, nyhi, rowat, vnegsm, inrow);
    if (HWY_UNLIKELY(!hn::AllFalse(d, open))) {
      alignas(64) float nys[maxlanes];
      std::uint8_t redo[(maxlanes + 7) / 8];
      hn::Store(nylo, df, nys);
      hn::StoreMaskBits(d, open, redo);
      for (std::size_t i = 0; i < lanes; ++i)
        if ((redo[i / 8] >> (i % 8)) & 1)
          nys[i] = ExactNy(p, static_cast<float>(w.dy), w.pxs[k0 + i], w.pzd);
      rowat = RowOf(p, hn::Load(df, nys), vnegsm);
    }
    hn::Store(place(v, rowat, column, hn::LoadMaskBits(df, w.markbits[v])), du32, w.texel + k0);
    fetch(k0);
  }
}

// The third stage, the second pass over the pixels: each vector's colours
// from TexelRows's texels, c = m * reflect + (water colour) * waterweight,
// in float where the vector's kind allows (MixWords, MixTexels), else in
// double as trace() has it.
HWY_INLINE void MixRow(const simdpass& p, const waterrow& w, color4* HWY_RESTRICT out,
                         std::uint32_t* HWY_RESTRICT shown) {
  const D d;
  const DF df;
  const DI32 di32;
  const DU32 du32;
  const std::size_t lanes = hn::Lanes(d);
  const std::size_t count = w.count;
  const std::uint32_t stride = w.stride;
  const VD vreflect = hn::Set(d, p.reflect);
  const VF vzero = hn::Set(df, p.zeroweightf), vone = hn::Set(df, p.oneweightf);
  // The words of a run of plain vectors from a packed picture, mixed and
  // shown together once the run ends: MixWords and ShowWords take whole
  // vectors of their own, wider than a pixel vector.
  alignas(64) std::uint32_t words[screenwidth + 4 * maxlanes + 4];
  std::size_t runstart = 0, runend = 0;
  const auto endrun = [&] {
    if (runend == runstart) return;
    const std::size_t n = (runend < count ? runend : count) - runstart;
    for (std::size_t j = runend; j < runend + 2 * maxlanes + 4; ++j) words[j] = 0;
    MixWords(hn::ScalableTag<float>(), p, words + runstart, n, out + runstart * stride, stride);
    ShowWords(p, words + runstart, n, out + runstart * stride, shown + runstart * stride, stride);
    runstart = runend;
  };
  for (std::size_t k0 = 0; k0 < count; k0 += lanes) {
    const std::size_t v = k0 / lanes;
    if (w.kind[v] == waterrow::plaintexels && p.rgb8 != nullptr) {
      // Off-picture lanes take the word 0x0000FF, whose texel is the
      // out-of-range colour (0, 0, 1) to the bit.
      if (runend != k0) runstart = k0;
      hn::Store(hn::IfThenElse(
                    hn::LoadMaskBits(du32, w.validbits[v]),
                    hn::GatherIndex(du32, p.rgb8, hn::BitCast(di32, hn::Load(du32, w.texel + k0))),
                    hn::Set(du32, 0xFFu)),
                du32, words + k0);
      runend = k0 + lanes;
      continue;
    }
    endrun();
    if (w.kind[v] == waterrow::plaintexels) {
      alignas(64) std::uint32_t offset[maxlanes];
      hn::Store(hn::ShiftLeft<4>(hn::Load(du32, w.texel + k0)), du32, offset);
      const std::size_t n = count - k0 < lanes ? count - k0 : lanes;
      MixTexels(hn::ScalableTag<float>(), p, offset, n, out + k0 * stride, stride);
      gfxout::convertspan(out + k0 * stride, stride, n, shown + k0 * stride);
      continue;
    }
    // The sample m: the texel, or the out-of-range colour (0, 0, 1).
    VF mr = hn::Zero(df), mg = hn::Zero(df), mb = hn::Set(df, 1.0f);
    if (w.kind[v] == waterrow::texels)
      Fetch(p, w.texel + k0, hn::LoadMaskBits(du32, w.validbits[v]), mr, mg, mb);

    // c = m * reflect + (water colour) * waterweight, in double; the water
    // colour is 0, or 1 in blue on the marker.
    const auto marked = hn::LoadMaskBits(df, w.markbits[v]);
    const VF r = Mix(mr, vreflect, vzero), g = Mix(mg, vreflect, vzero),
             b = Mix(mb, vreflect, hn::IfThenElse(marked, vone, vzero));
    Put(r, g, b, out, k0, count, stride);
    Show(df, r, g, b, out, shown, k0, count, stride);
  }
  endrun();
}

// A row whose rays meet the water (before the wall) at parameter t and depth
// pz. The common rows go to PlainWaterSpan and BlueWaterSpan; the others
// (rings near, the marker's z strip, unusual reflect) are done here in three
// stages over one waterrow (RingBends, TexelRows, MixRow), every field of
// every colour in double as trace() has it.
void WaterSpan(const simdpass& p, double dy, double t, float pz, const double* dx,
               std::uint32_t count, std::uint32_t stride, color4* HWY_RESTRICT out,
               std::uint32_t* HWY_RESTRICT shown) {
  waterrow w;
  w.dx = dx;
  w.count = count;
  w.stride = stride;
  w.dy = dy;
  w.t = t;
  w.pzd = pz;

  // Marker, z strip: dz is the same for the whole row.
  const float dzm = static_cast<float>(w.pzd - p.tz);
  w.zstrip = -2.0f < dzm && dzm < 2.0f;

  // Mirror parameter s = (p.z - wallz) / (0 - d.z): one per row.
  w.sm = (w.pzd - p.wallz) / (0.0 - p.dz);

  // The rings that can reach this row. A pixel's sum of squares is
  // ddx^2 + ddz^2 rounded, never below ddz^2 (rounding is monotonic), so a
  // ring whose ddz^2 is above its bound (or not a number) is 0 on the whole row.
  w.nearcount = 0;
  for (std::size_t i = 0; i < p.ringcount; ++i) {
    const double ddz = w.pzd - p.rings[i].z;
    const double ddz2 = ddz * ddz;
    if (ddz2 <= p.rings[i].shi) {
      w.near[w.nearcount++] =
          waterrow::rowring{&p.rings[i], ddz2, simdfactorslack(p.rings[i].slack)};
    }
  }

  // Where no ring bends a ray, ny = d.y and the mirrored ray's height on the
  // wall, hence its texture row, is the row's.
  const float qy0 = static_cast<float>(0.0 - dy * w.sm);
  w.row0 = truncatelow32(static_cast<double>(p.height) - qy0 * 0.5);
  w.row0valid = !p.empty && w.row0 < p.height;
  if (w.nearcount == 0 && !w.zstrip && p.floatmix) {
    if (w.row0valid)
      PlainWaterSpan(p, t, w.sm, w.row0, dx, count, stride, out, shown);
    else
      BlueWaterSpan(p, t, dx, count, stride, out, shown);
    return;
  }

  // p.x = e.x + t * d.x stored as a float, for both stages.
  {
    const D d;
    const DF df;
    const VD vt = hn::Set(d, w.t), vex = hn::Set(d, p.ex);
    for (std::size_t k0 = 0; k0 < count; k0 += hn::Lanes(d))
      hn::Store(
          hn::PromoteTo(d, hn::DemoteTo(df, hn::Add(vex, hn::Mul(vt, hn::LoadU(d, dx + k0))))), d,
          w.pxs + k0);
  }
  if (w.nearcount != 0) RingBends(w);
  TexelRows(p, w);
  MixRow(p, w, out, shown);
}

// A row whose rays read the wall directly: the height on the wall is the
// row's, the column each column's (simdprepare), and the texel is the pixel,
// w included. Plain 16-byte copies; from a packed picture, its words
// decoded (w is 1 in every texel of it).
void MissSpan(const simdpass& p, double dy, const std::uint32_t* misscol, std::uint32_t count,
              std::uint32_t stride, color4* HWY_RESTRICT out, std::uint32_t* HWY_RESTRICT shown) {
  // q.y = e.y + s * d.y, stored as a float; row = height - q.y * 0.5.
  const float qy = static_cast<float>(p.ey + p.sw * dy);
  const std::uint32_t row = truncatelow32(static_cast<double>(p.height) - qy * 0.5);
  if (p.empty || row >= p.height) {
    const color4 blue(0.0f, 0.0f, 1.0f);
    const std::uint32_t word = gfxout::pixel(blue);
    for (std::uint32_t k = 0; k < count; ++k) {
      out[k * stride] = blue;
      shown[k * stride] = word;
    }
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
      VF r, g, b;
      Unpack(w, r, g, b);
      Put(r, g, b, out, k0, count, stride);
      Show(DF(), r, g, b, out, shown, k0, count, stride);
    }
    return;
  }
  const color4* line = p.texels + std::size_t{row} * p.width;
  for (std::uint32_t k = 0; k < count; ++k) {
    const color4 m = line[misscol[k * stride]];
    if (m.w != 0) out[k * stride] = m;
  }
  gfxout::convertspan(out, stride, count, shown);
}

// TraceSpan's work, before the fence.
void TraceSpanStreams(const simdpass& p, std::uint32_t row, std::uint32_t col0,
                      std::uint32_t stride, std::uint32_t count, color4* out, std::uint32_t* shown);

// One span of row `row`: columns col0, col0 + stride, ... (count of them).
// The colours streamed past the caches (PutMixed) are fenced before it
// returns, so that whoever reads the frame next (another thread, once the
// pool's rows are done) sees them as it sees the rest.
void TraceSpan(const simdpass& p, std::uint32_t row, std::uint32_t col0, std::uint32_t stride,
               std::uint32_t count, color4* out, std::uint32_t* shown) {
  TraceSpanStreams(p, row, col0, stride, count, out, shown);
  hwy::FlushStream();
}

void TraceSpanStreams(const simdpass& p, std::uint32_t row, std::uint32_t col0,
                      std::uint32_t stride, std::uint32_t count, color4* out,
                      std::uint32_t* shown) {
  // Water test, one per row: d.y > 0 misses; else t = e.y / (0 - d.y) and
  // p.z = e.z + t * d.z (stored as a float) must lie before the wall.
  const double dy = p.dy[row];
  if (!(dy > 0.0)) {
    const double t = p.ey / (0.0 - dy);
    const float pz = static_cast<float>(p.ez + t * p.dz);
    if (p.wallz > pz) {
      if (stride == 1) {
        WaterSpan(p, dy, t, pz, p.dx.data() + col0, count, 1, out, shown);
        return;
      }
      // Laid out for this spacing already (simdspacing): the run from col0
      // on is that of col0's first column, from col0's place in it.
      if (stride == p.spacing) {
        const std::uint32_t first = col0 % stride;
        const double* run = p.dxspaced.data() + p.spacedstart[first] + (col0 - first) / stride;
        WaterSpan(p, dy, t, pz, run, count, stride, out, shown);
        return;
      }
      // Every stride-th column's d.x side by side, and a vector's worth past
      // the last.
      alignas(64) double dx[screenwidth + simdpass::pad];
      for (std::uint32_t k = 0; k < count; ++k) dx[k] = p.dx[col0 + k * stride];
      for (std::uint32_t k = count; k < count + simdpass::pad; ++k) dx[k] = dx[count - 1];
      WaterSpan(p, dy, t, pz, dx, count, stride, out, shown);
      return;
    }
  }
  MissSpan(p, dy, p.misscol.data() + col0, count, stride, out, shown);
}

#endif  // HWY_TARGET

}  // namespace HWY_NAMESPACE
}  // namespace pellumsimd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace pellumsimd {

HWY_EXPORT(TargetName);
HWY_EXPORT(TraceSpan);
HWY_EXPORT(StreamsFaster);
HWY_EXPORT(ProfilesSpan);
HWY_EXPORT(FactorsSpan);
HWY_EXPORT(CosEstimateSpan);
HWY_EXPORT(CosEstimateFloatSpan);
HWY_EXPORT(UnpackSpan);

// The dispatch functions, beside HWY_EXPORT: the one place that names the
// kernels' per-target table.
const char* dispatchtargetname() {
  return HWY_DYNAMIC_DISPATCH(TargetName)();
}
void dispatchprofiles(const simdring& k, const double* sum, std::size_t n, double* g) {
  HWY_DYNAMIC_DISPATCH(ProfilesSpan)(k, sum, n, g);
}
void dispatchfactors(const simdring& k, const double* sum, std::size_t n, float* f) {
  HWY_DYNAMIC_DISPATCH(FactorsSpan)(k, sum, n, f);
}
bool dispatchstreamsfaster() {
  return HWY_DYNAMIC_DISPATCH(StreamsFaster)();
}
void dispatchcosestimate(const double* u, std::size_t n, double* c) {
  HWY_DYNAMIC_DISPATCH(CosEstimateSpan)(u, n, c);
}
void dispatchcosestimatefloat(const float* u, std::size_t n, float* c) {
  HWY_DYNAMIC_DISPATCH(CosEstimateFloatSpan)(u, n, c);
}
void dispatchunpack(const std::uint32_t* words, std::size_t n, color4* out) {
  HWY_DYNAMIC_DISPATCH(UnpackSpan)(words, n, out);
}
void dispatchtrace(const simdpass& p, std::uint32_t row, std::uint32_t col0, std::uint32_t stride,
                   std::uint32_t count, color4* out, std::uint32_t* shown) {
  HWY_DYNAMIC_DISPATCH(TraceSpan)(p, row, col0, stride, count, out, shown);
}

}  // namespace pellumsimd

void simdcosestimate(const double* u, std::size_t n, double* c) {
  pellumsimd::dispatchcosestimate(u, n, c);
}

void simdcosestimatefloat(const float* u, std::size_t n, float* c) {
  pellumsimd::dispatchcosestimatefloat(u, n, c);
}

const char* simdtarget() {
  return pellumsimd::dispatchtargetname();
}

void simdprofiles(const simdring& k, const double* sum, std::size_t n, double* c) {
  pellumsimd::dispatchprofiles(k, sum, n, c);
}

bool simdstreaming() {
  static const bool faster = pellumsimd::dispatchstreamsfaster();
  return faster;
}

void simdfactors(const simdring& k, const double* sum, std::size_t n, float* f) {
  pellumsimd::dispatchfactors(k, sum, n, f);
}

void simdunpack(const std::uint32_t* words, std::size_t n, color4* out) {
  pellumsimd::dispatchunpack(words, n, out);
}

void simdtracespan(const simdpass& p, std::uint32_t row, std::uint32_t col0, std::uint32_t stride,
                   std::uint32_t count, color4* out, std::uint32_t* shown) {
  if (count == 0) return;
  // No words wanted: the kernels write them somewhere all the same (the
  // span lies within one row).
  std::uint32_t scratch[screenwidth];
  pellumsimd::dispatchtrace(p, row, col0, stride, count, out, shown != nullptr ? shown : scratch);
}

#endif  // HWY_ONCE
