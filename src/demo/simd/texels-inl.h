// The vector kernels' texels (tracer_simd.cpp): fetching samples from the
// 16-byte texels or the packed words, decoding a word's bytes to texelof's
// floats, mixing the water colour and storing it. Compiled once per SIMD
// target, as part of tracer_simd.cpp.
#if defined(PELLUM_DEMO_SIMD_TEXELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PELLUM_DEMO_SIMD_TEXELS_INL_H_
#undef PELLUM_DEMO_SIMD_TEXELS_INL_H_
#else
#define PELLUM_DEMO_SIMD_TEXELS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "core/gfxout.h"
#include "core/pixelword-inl.h"
#include "core/types.h"
#include "demo/simd/lanes-inl.h"
#include "demo/texture.h"
#include "demo/tracer_simd.h"

HWY_BEFORE_NAMESPACE();
namespace pellumsimd {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR

// No kernel here: the tests' decode is the scalar one.
void UnpackSpan(const std::uint32_t* words, std::size_t n, color4* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = texelofword(words[i]);
}

#else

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

// Colours are one vector per field, r, g and b (sizeless vectors may not be
// held in a struct); w is not kept, as the colours written are water colours
// or the packed picture's texels, whose w is 1.

// The texels of packed words (0x00RRGGBB), one per lane: texelof of their
// bytes (w = 1).
HWY_INLINE void Unpack(VU32 words, VF& r, VF& g, VF& b) {
  const DF df;
  const DI32 di32;
  const DU32 du32;
  const VU32 byte = hn::Set(du32, 0xFFu);
  const auto channel = [&](VU32 bits) {
    return ChannelOf(df, hn::ConvertTo(df, hn::BitCast(di32, hn::And(bits, byte))));
  };
  r = channel(hn::ShiftRight<16>(words));
  g = channel(hn::ShiftRight<8>(words));
  b = channel(words);
}

// The r, g and b of the texels idx[0], idx[1], ... as one vector per field.
// Fixed widths: a 16-byte load each and a transpose, which on these
// processors beats four gathers. (A template, so that only the branch for
// this target's lane count is compiled.) Others: the texels side by side,
// then taken apart.
template <class DFT>
HWY_INLINE void LoadTexels(DFT df, const color4* texels, const std::uint32_t* idx, hn::Vec<DFT>& r,
                           hn::Vec<DFT>& g, hn::Vec<DFT>& b) {
  constexpr std::size_t lanes = hn::MaxLanes(DFT());
  if constexpr (fixedwidth && (lanes == 2 || lanes == 4 || lanes == 8)) {
    const hn::Full128<float> d4;
    const auto texel = [&](std::size_t i) { return hn::LoadU(d4, &texels[idx[i]].r); };
    if constexpr (lanes == 2) {
      const auto rg = hn::InterleaveLower(d4, texel(0), texel(1));  // r0 r1 g0 g1
      const auto bw = hn::InterleaveUpper(d4, texel(0), texel(1));  // b0 b1 w0 w1
      r = hn::LowerHalf(df, rg);
      g = hn::UpperHalf(df, rg);
      b = hn::LowerHalf(df, bw);
    } else if constexpr (lanes == 4) {
      hn::Vec<DFT> w;
      Transpose4(df, texel(0), texel(1), texel(2), texel(3), r, g, b, w);
    } else {
      // Texels i and i + 4 share a vector, one in each 128-bit block.
      hn::Vec<DFT> w;
      Transpose4(df, hn::Combine(df, texel(4), texel(0)), hn::Combine(df, texel(5), texel(1)),
                 hn::Combine(df, texel(6), texel(2)), hn::Combine(df, texel(7), texel(3)), r, g, b,
                 w);
    }
  } else {
    alignas(64) color4 buf[maxlanes];
    for (std::size_t i = 0; i < hn::Lanes(df); ++i) buf[i] = texels[idx[i]];
    hn::Vec<DFT> w;
    hn::LoadInterleaved4(df, &buf[0].r, r, g, b, w);
  }
}

// The r, g and b of the texels idx[0, lanes), or of the out-of-range colour
// (0, 0, 1) where `valid` is false (those lanes read some texel and replace
// it).
HWY_INLINE void Fetch(const simdpass& p, const std::uint32_t* idx, hn::Mask<DU32> valid, VF& r,
                      VF& g, VF& b) {
  const DF df;
  const DI32 di32;
  const DU32 du32;
  // A packed picture: one gather of the words (indices below 2^31: the
  // picture's size is bounded far below that).
  if (p.rgb8 != nullptr)
    Unpack(hn::GatherIndex(du32, p.rgb8, hn::BitCast(di32, hn::Load(du32, idx))), r, g, b);
  else
    LoadTexels(df, p.texels, idx, r, g, b);
  if (hn::AllTrue(du32, valid)) return;
  const auto fvalid = hn::RebindMask(df, valid);
  r = hn::IfThenElseZero(fvalid, r);
  g = hn::IfThenElseZero(fvalid, g);
  b = hn::IfThenElse(fvalid, b, hn::Set(df, 1.0f));
}

// Writes the colours (r, g, b, 1) of lanes [0, count - k0) as
// out[(k0 + i) * stride].
HWY_INLINE void Put(VF r, VF g, VF b, color4* HWY_RESTRICT out, std::size_t k0, std::size_t count,
                    std::uint32_t stride) {
  const DF df;
  const std::size_t lanes = hn::Lanes(df);
  const std::size_t n = count - k0 < lanes ? count - k0 : lanes;
  // w = 1, the integer in a float's place, as color4 holds it.
  const VF w = hn::BitCast(df, hn::Set(DI32(), 1));
  if (stride == 1 && n == lanes) {
    hn::StoreInterleaved4(r, g, b, w, df, reinterpret_cast<float*>(out + k0));
    return;
  }
  alignas(64) color4 lanebuf[maxlanes];
  hn::StoreInterleaved4(r, g, b, w, df, reinterpret_cast<float*>(lanebuf));
  for (std::size_t i = 0; i < n; ++i) out[(k0 + i) * stride] = lanebuf[i];
}

// The display words of the colours (r, g, b) of lanes [0, count - k0), to
// shown[(k0 + i) * stride], converted in their lanes (pixelword-inl.h); a
// lane that cannot be vouched for there takes gfxout::pixel of its colour,
// out[(k0 + i) * stride], which the caller has written already. The frame
// is converted while its colours are in registers, so no pass reads the
// 16-byte pixels back for the display.
template <class DQ>
HWY_INLINE void Show(DQ dq, hn::Vec<DQ> r, hn::Vec<DQ> g, hn::Vec<DQ> b, const color4* out,
                     std::uint32_t* HWY_RESTRICT shown, std::size_t k0, std::size_t count,
                     std::uint32_t stride) {
  const hn::RebindToSigned<DQ> di;
  const hn::RebindToUnsigned<DQ> du;
  constexpr std::size_t maxn = hn::MaxLanes(DQ());
  const std::size_t lanes = hn::Lanes(dq);
  const std::size_t n = count - k0 < lanes ? count - k0 : lanes;
  auto sure = hn::FirstN(dq, lanes);
  const auto words = pixelword::HWY_NAMESPACE::Words(dq, r, g, b, sure);
  if (stride == 1 && hn::AllTrue(dq, sure)) {
    hn::StoreN(words, du, shown + k0, n);
    return;
  }
  alignas(64) std::uint32_t buf[maxn];
  alignas(64) std::int32_t ok[maxn];
  hn::Store(words, du, buf);
  hn::Store(hn::VecFromMask(di, hn::RebindMask(di, sure)), di, ok);
  for (std::size_t i = 0; i < n; ++i)
    shown[(k0 + i) * stride] = ok[i] != 0 ? buf[i] : gfxout::pixel(out[(k0 + i) * stride]);
}

// The words[0, n) through Unpack, for the tests.
void UnpackSpan(const std::uint32_t* words, std::size_t n, color4* out) {
  const DU32 du32;
  const std::size_t lanes = hn::Lanes(du32);
  alignas(64) std::uint32_t buf[maxlanes];
  for (std::size_t i0 = 0; i0 < n; i0 += lanes) {
    for (std::size_t i = 0; i < lanes; ++i) buf[i] = i0 + i < n ? words[i0 + i] : 0;
    VF r, g, b;
    Unpack(hn::Load(du32, buf), r, g, b);
    Put(r, g, b, out, i0, n, 1);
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

// The w lanes of a vector of (r, g, b, w) quadruples.
template <class DQ>
HWY_INLINE hn::Mask<DQ> WLanes(DQ dq) {
  const hn::RebindToSigned<DQ> di;
  return hn::RebindMask(dq, hn::Eq(hn::And(hn::Iota(di, 0), hn::Set(di, 3)), hn::Set(di, 3)));
}

// The texels m of pixels i, i + 1, ... (one (r, g, b, w) quadruple each)
// mixed as MixTexels says, m * reflect in float and w = 1, to
// out[(i + j) * stride] for those below n.
template <class DQ>
HWY_INLINE void PutMixed(DQ dq, hn::Vec<DQ> m, hn::Vec<DQ> reflect, std::size_t i, std::size_t n,
                         color4* HWY_RESTRICT out, std::uint32_t stride, bool stream) {
  const hn::RebindToSigned<DQ> di;
  const std::size_t k = hn::Lanes(dq) / 4;  // pixels per vector
  const auto v = hn::IfThenElse(WLanes(dq), hn::BitCast(dq, hn::Set(di, 1)),
                                hn::IfThenZeroElse(hn::Eq(m, hn::Zero(dq)), hn::Mul(m, reflect)));
  if (stride == 1 && i + k <= n) {
    // A whole row of the frame is written and not read again this frame
    // (the display reads the words): where that is the faster (`stream`,
    // simdpass::stream) and the vector fills its own piece of a cache line,
    // stream it past the caches, so that the frame's 1.2 MB neither are
    // read in first nor crowd the picture and the words out of them.
    // TraceSpan makes the streamed stores visible before it returns.
    float* const to = reinterpret_cast<float*>(out + i);
    if (stream && reinterpret_cast<std::uintptr_t>(to) % (hn::Lanes(dq) * sizeof(float)) == 0)
      hn::Stream(v, dq, to);
    else
      hn::StoreU(v, dq, to);
    return;
  }
  alignas(64) color4 buf[hn::MaxLanes(DQ()) / 4];
  hn::Store(v, dq, reinterpret_cast<float*>(buf));
  for (std::size_t j = 0; j < k && i + j < n; ++j) out[(i + j) * stride] = buf[j];
}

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
  const hn::Full128<float> d4;
  constexpr std::size_t maxk = hn::MaxLanes(DQ()) / 4;
  const std::size_t k = hn::Lanes(dq) / 4;  // pixels per vector
  const char* const texels = reinterpret_cast<const char*>(p.texels);
  [[maybe_unused]] const auto texel = [&](std::size_t i) {
    return hn::LoadU(d4, reinterpret_cast<const float*>(texels + offset[i]));
  };
  // reflect in r, g and b; 0 in w, whose bits (a denormal as a float) are
  // replaced anyway, so that no denormal result slows the multiply.
  const auto reflect = hn::IfThenZeroElse(WLanes(dq), hn::Set(dq, p.reflectf));
  for (std::size_t i = 0; i < n; i += k) {
    if constexpr (fixedwidth && maxk == 1) {
      PutMixed(dq, texel(i), reflect, i, n, out, stride, p.stream);
    } else if constexpr (fixedwidth && maxk == 2) {
      PutMixed(dq, hn::Combine(dq, texel(i + 1), texel(i)), reflect, i, n, out, stride, p.stream);
    } else if constexpr (fixedwidth && maxk == 4) {
      const hn::Half<DQ> dh;
      const auto v = hn::Combine(dq, hn::Combine(dh, texel(i + 3), texel(i + 2)),
                                 hn::Combine(dh, texel(i + 1), texel(i)));
      PutMixed(dq, v, reflect, i, n, out, stride, p.stream);
    } else {
      // Any other width: the texels side by side first (those past n as 0).
      alignas(64) color4 buf[maxk];
      for (std::size_t j = 0; j < k; ++j)
        buf[j] = i + j < n ? *reinterpret_cast<const color4*>(texels + offset[i + j]) : color4();
      PutMixed(dq, hn::Load(dq, &buf[0].r), reflect, i, n, out, stride, p.stream);
    }
  }
}

// The same from a packed picture: the texels of the packed words[0, n)
// (readable up to 4 past the last, and up to the vector's last pixel), pixel
// i to out[i * stride]. One pixel to four lanes (a 128-bit block), its bytes
// zero-extended into the r, g and b lanes, decoded to texelof's floats
// (ChannelOf) and mixed as in MixTexels (the decoded m is 0 exactly where
// the byte is 0).
template <class DQ>
HWY_INLINE void MixWords(DQ dq, const simdpass& p, const std::uint32_t* words, std::size_t n,
                         color4* HWY_RESTRICT out, std::uint32_t stride) {
  const hn::RebindToSigned<DQ> di;
  const hn::RebindToUnsigned<DQ> du;
  const std::size_t k = hn::Lanes(dq) / 4;  // pixels per vector
  const auto reflect = hn::Set(dq, p.reflectf);
  if constexpr (fixedwidth) {
    // Fixed widths, up to 4 blocks: one byte shuffle. Block j: lane r takes
    // byte 2 of word j, g byte 1, b byte 0, each into the low byte of its
    // lane; 0x80 bytes give 0 (w too).
    alignas(64) static constexpr std::uint32_t pick[16] = {
        0x80808002u, 0x80808001u, 0x80808000u, 0x80808080u, 0x80808006u, 0x80808005u,
        0x80808004u, 0x80808080u, 0x8080800Au, 0x80808009u, 0x80808008u, 0x80808080u,
        0x8080800Eu, 0x8080800Du, 0x8080800Cu, 0x80808080u};
    static_assert(hn::MaxLanes(DQ()) <= 16, "the shuffle table covers four blocks");
    const auto control = hn::Load(du, pick);
    for (std::size_t i = 0; i < n; i += k) {
      // Words i to i + 3 in every block; block j keeps word i + j's bytes.
      const auto bytes = hn::TableLookupBytesOr0(hn::LoadDup128(du, words + i), control);
      const auto m = ChannelOf(dq, hn::ConvertTo(dq, hn::BitCast(di, bytes)));
      PutMixed(dq, m, reflect, i, n, out, stride, p.stream);
    }
  } else {
    // Any width: lane 4j + c takes word i + j (a gather), shifted right by
    // 16, 8 and 0 for c = 0, 1, 2 (r, g, b) and its low byte kept; w lanes 0.
    const auto lane = hn::Iota(du, 0u);
    const auto pixel = hn::BitCast(di, hn::ShiftRight<2>(lane));
    const auto shift = hn::And(hn::Sub(hn::Set(du, 16u), hn::ShiftLeft<3>(lane)), hn::Set(du, 31u));
    const auto wlanes = hn::RebindMask(du, WLanes(dq));
    for (std::size_t i = 0; i < n; i += k) {
      const auto word = hn::GatherIndex(du, words + i, pixel);
      const auto bytes =
          hn::IfThenZeroElse(wlanes, hn::And(hn::Shr(word, shift), hn::Set(du, 0xFFu)));
      const auto m = ChannelOf(dq, hn::ConvertTo(dq, hn::BitCast(di, bytes)));
      PutMixed(dq, m, reflect, i, n, out, stride, p.stream);
    }
  }
}

// The display words of MixWords's colours, pixel i's to shown[i * stride]:
// the texels of words[0, n) (readable up to the end of the last full float
// vector) times
// reflect in float, as MixWords mixes them (a zero texel gives a zero of
// either sign there, whose word is 0 either way), converted in float lanes
// one field to a vector; out[i * stride] holds the colours already.
HWY_INLINE void ShowWords(const simdpass& p, const std::uint32_t* words, std::size_t n,
                          const color4* out, std::uint32_t* HWY_RESTRICT shown,
                          std::uint32_t stride) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3_DL
  // A byte lookup in a 256-byte table takes two two-table permutes of 64
  // bytes (128 entries each) and a blend on the index's top bit: 16 words
  // at a time.
  if (p.bytewise) {
    const hn::ScalableTag<std::uint8_t> d8;
    const hn::ScalableTag<std::uint32_t> dw;
    static_assert(hn::MaxLanes(d8) == 64, "AVX-512 vectors hold 64 bytes");
    const __m512i t0 = _mm512_loadu_si512(p.shownbyte.data());
    const __m512i t1 = _mm512_loadu_si512(p.shownbyte.data() + 64);
    const __m512i t2 = _mm512_loadu_si512(p.shownbyte.data() + 128);
    const __m512i t3 = _mm512_loadu_si512(p.shownbyte.data() + 192);
    for (std::size_t k0 = 0; k0 < n; k0 += 16) {
      const __m512i w = _mm512_loadu_si512(words + k0);
      const __m512i lo = _mm512_permutex2var_epi8(t0, w, t1);
      const __m512i hi = _mm512_permutex2var_epi8(t2, w, t3);
      const hn::Vec<decltype(dw)> shownwords{
          _mm512_mask_blend_epi8(_mm512_movepi8_mask(w), lo, hi)};
      if (stride == 1) {
        hn::StoreN(shownwords, dw, shown + k0, n - k0);
        continue;
      }
      // Spaced words: one scatter.
      const hn::RebindToSigned<decltype(dw)> di;
      hn::MaskedScatterIndex(
          shownwords, hn::FirstN(dw, n - k0), dw, shown + k0 * stride,
          hn::Mul(hn::Iota(di, 0), hn::Set(di, static_cast<std::int32_t>(stride))));
    }
    return;
  }
#endif
  // Full vectors of float lanes (twice the pixel lanes): the words buffer
  // is padded to a whole one of them.
  const hn::ScalableTag<float> dq;
  const hn::RebindToSigned<decltype(dq)> di;
  const hn::RebindToUnsigned<decltype(dq)> du;
  const std::size_t lanes = hn::Lanes(dq);
  const auto reflect = hn::Set(dq, p.reflectf);
  const auto byte = hn::Set(du, 0xFFu);
  const auto channel = [&](hn::Vec<decltype(du)> bits) {
    return hn::Mul(ChannelOf(dq, hn::ConvertTo(dq, hn::BitCast(di, hn::And(bits, byte)))), reflect);
  };
  for (std::size_t k0 = 0; k0 < n; k0 += lanes) {
    const auto w = hn::LoadU(du, words + k0);
    Show(dq, channel(hn::ShiftRight<16>(w)), channel(hn::ShiftRight<8>(w)), channel(w), out, shown,
         k0, n, stride);
  }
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

#endif  // HWY_TARGET

}  // namespace HWY_NAMESPACE
}  // namespace pellumsimd
HWY_AFTER_NAMESPACE();

#endif  // PELLUM_DEMO_SIMD_TEXELS_INL_H_
