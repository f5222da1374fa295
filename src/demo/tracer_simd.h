// The raster pass's fast path. Once per frame, simdprepare turns the pass
// record into tables (each column's and each row's ray, the ring bands, the
// texture divisor); then simdtracespan traces a span of one row from them
// with one Google Highway kernel per SIMD target, the best that the processor
// has chosen at run time. Every pixel it writes has the bits that trace()
// gives for it: the kernels hoist and reject only what provably does not
// change a bit, and say why next to each step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/types.h"
#include "demo/cosestimate.h"
#include "demo/passframe.h"
#include "demo/raster.h"
#include "demo/ripples.h"

// One active ring record, with the squared distances from its centre outside
// which its profile is certainly 0.
struct simdring {
  double x = 0.0;  // centre
  double z = 0.0;
  float r = 0.0f;  // radius and strength, as ringprofile takes them
  float v = 0.0f;
  double slo = 0.0;  // a sum of squares below slo or above shi (or not a
  double shi = 0.0;  // number) is outside the band: the profile is 0 there
  // The band's inner edge lo, and 1 / (hi - lo) rounded, in double:
  // ringprofile's band position is u = (dist - lo) / (hi - lo) rounded to
  // float; the kernels take (dist - lo) * rspan.
  double lo = 0.0;
  double rspan = 0.0;
  // The two tiers. Most rings take their band position in float
  // (`floattier`): dist = sqrt(sum) in float from the sum rounded to float,
  // u = (dist - lof) * rspanf in float and cosestimate's float estimate,
  // about three times as fast as the double square root and estimate. The
  // rays whose row that wider allowance leaves open are done again in double
  // (and the few left, by crcos). `slack` is the allowance the kernels carry
  // on this ring's cosine: simdpass::bandslack (or the wider one asked for)
  // on the double tier, simdringfor's bound on the float tier.
  bool floattier = false;
  float lof = 0.0f;     // lo
  float rspanf = 0.0f;  // rspan rounded to float
  double slack = 0.0;
};

struct simdpass {
  // Lanes past the last column, so that a whole vector can be loaded there:
  // the widest vectors (SVE's 2048 bits) hold 32 doubles.
  static constexpr std::size_t pad = 32;

  alignas(64) std::array<double, screenwidth + pad> dx{};  // d.x of each column's ray
  // The same d.x for the spans of an interlaced pass (simdspacing): the
  // columns c, c + spacing, c + 2 * spacing, ... side by side from
  // dxspaced[spacedstart[c]], each run padded by its last value, for every
  // first column c below `spacing` (0: none made).
  alignas(64) std::array<double, screenwidth + 9 * pad> dxspaced{};
  std::array<std::uint32_t, 9> spacedstart{};
  std::uint32_t spacing = 0;
  // Texture column of each column's ray where it reads the wall directly.
  alignas(64) std::array<std::uint32_t, screenwidth + pad> misscol{};
  std::array<double, screenheight> dy{};  // d.y of each row's ray
  double dz = 0.0;                        // d.z, the same for every ray

  double ex = 0.0, ey = 0.0, ez = 0.0;  // eye
  float txf = 0.0f;                     // marker target
  double tz = 0.0;
  double wallz = 0.0;
  double reflect = 0.0;
  float reflectf = 0.0f;
  // 0 * waterweight and 1 * waterweight: the water's own colour channel (0 or
  // 1) times its weight, as floats (both are exactly floats).
  float zeroweightf = 0.0f;
  float oneweightf = 0.0f;
  bool floatmix = false;  // the mixing of a 0 channel may be done in float (see the kernel)
  // A whole row's plain water colours are streamed past the caches
  // (simdstreaming): where plain stores keep the 1.2 MB frame in the
  // caches between frames at little cost, they are the faster.
  bool stream = false;
  double sw = 0.0;  // ray parameter at the wall for a ray that misses the water
  // The display bytes of the plain water colours of a packed picture (those
  // mixed as m * reflect in float, p.floatmix): shownbyte[k] is
  // gfxout::channel of texelof's value for the byte k times reflect, in
  // float. `bytewise` when every one is a byte (0 to 255, as when reflect
  // lies in [0, 1]): the word of the colour mixed from the picture's word
  // 0x00RRGGBB is then that word with each byte looked up (byte 0 gives 0).
  alignas(64) std::array<std::uint8_t, 256> shownbyte{};
  bool bytewise = false;
  float shownreflect = 0.0f;  // the reflect they were made for (bytewise only)

  std::array<simdring, ripplecount> rings{};  // the active records, in table order
  std::size_t ringcount = 0;
  // The allowance the kernels carry on their ring cosine: how far it may lie
  // from crcos's cosine of ringprofile's argument. The kernels' cosine is the
  // estimate (cosestimate.h) at their band position u_k, which is within
  // 2^-25 + 2^-51 of ringprofile's u (see Profiles in demo/simd/rings-inl.h).
  // So: the estimate within 2^-40.6 of cos(2π·u_k + π) (cosestimate.h's
  // steps, which hold for any double u_k in [0, 1)); the cosine's slope at
  // most 2π, which moves it by 2π·(2^-25 + 2^-51) < 2^-22.35 between u_k and
  // u; ringprofile's argument within 2^-49 of 2π·u + π and crcos within 2^-53
  // of its cosine. In all below cosestimate::bound + 2π·(2^-25 + 2^-51), under
  // 2^-22.34, and 2^-22 leaves room.
  static constexpr double bandslack = 0x1p-22;
  static_assert(cosestimate::bound + 6.2832 * (0x1p-25 + 0x1p-51) < bandslack,
                "the allowance holds the estimate's bound and the band position's error");
  // The widest allowance the kernels take: the bending factors at both ends
  // stay above 0.45, so that each end's product keeps its order.
  static constexpr double widestslack = 0x1p-4;
  // The allowance in use: bandslack, or the wider one simdprepare was given.
  double cosslack = 0.0;

  const color4* texels = nullptr;
  // The same picture as 0x00RRGGBB words (passframe::rgb8), a quarter of the
  // texels' size: every texel read takes the word when it is there.
  const std::uint32_t* rgb8 = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool empty = true;  // no picture: every sample is the out-of-range colour
  // Column = n mod width, as n - q * width with q = n / width by libdivide's
  // branch-free unsigned 32-bit method (exact for every n); a width that is
  // a power of two (1 included) takes n's low bits.
  std::uint32_t magic = 0;
  std::uint32_t more = 0;
};

// Fills `p` for the frame `f`; u[column] and v[row] are the image-window
// coordinates of the raster pass. `cosslack` is the allowance the kernels
// carry on their cosine estimate: simdpass::bandslack, or for the tests a
// wider one up to simdpass::widestslack, which sends many bent rays through
// the exact path (a narrower one, or not a number, is taken as bandslack; a
// wider one as widestslack). False when the kernels do
// not take this frame: a camera basis whose right and up are not (1, 0, 0)
// and (0, 1, 0), which the per-row hoisting relies on, or no kernel for this
// processor. The pass then takes the reference.
bool simdprepare(const passframe& f, const float* u, const float* v, simdpass& p,
                 double cosslack = simdpass::bandslack);

// Whether stores that stream past the caches write the frame faster than
// plain ones on this machine (simdpass::stream): measured once, the first
// time it is asked, by writing a frame's worth of memory both ways a few
// times over and comparing each way's fastest. Machines differ: with a last
// level cache that holds the frame, plain stores mostly are; where the
// frame would crowd the picture out, or memory takes streamed lines fast,
// streaming is. False where there is no kernel, or no streaming store.
bool simdstreaming();

// The kernels' record of a ring (`rp.v` > 1, else false), with the
// allowance `cosslack` (taken into [simdpass::bandslack,
// simdpass::widestslack]) on its cosine, or the
// float tier's wider one where that tier holds for the ring. False when its
// profile is 0 everywhere.
bool simdringfor(const ripple& rp, double cosslack, simdring& k);

// The pixels of a row that ring k's band may reach: the runs of whole
// vectors (of `lanes` pixels) from pixel first[j] (a multiple of lanes) up
// to pixel end[j], for j = 0 and 1, in order and apart (an empty run has
// first >= end, and may start anywhere). Every pixel i < count whose sum of squares, (px[i] -
// k.x)^2
// + ddz2 rounded as the kernels round it, lies in [k.slo, k.shi] is in one
// of them. px[0, count) are the row's p.x, in rising order (as on every
// water row); ddz2 is at most k.shi.
struct bandreach {
  std::size_t first[2];
  std::size_t end[2];
};
bandreach simdbandreach(const double* px, std::size_t count, std::size_t lanes, const simdring& k,
                        double ddz2);

// Lays out p.dx for spans of every `stride`-th column (2 to 9; others make
// nothing), which then need not gather it span by span. After simdprepare.
void simdspacing(simdpass& p, std::uint32_t stride);

// Traces `count` pixels of screen row `row`, columns col0, col0 + stride, ...;
// pixel k goes to out[k * stride] when its w is not 0, and its display word
// (gfxout::pixel of out[k * stride], whether it was written or kept) to
// shown[k * stride] unless shown is null. The kernels convert the colours
// while they hold them, so the display needs no second pass over the frame.
void simdtracespan(const simdpass& p, std::uint32_t row, std::uint32_t col0, std::uint32_t stride,
                   std::uint32_t count, color4* out, std::uint32_t* shown = nullptr);

// What the kernels make of a ring's band for the sums of squares sum[i]
// (within [k.slo, k.shi]). On the double tier: with dist = sqrt(sum[i])
// rounded to float as ringprofile has it and u = (dist - k.lo) * k.rspan in
// double, c[i] is -1 where u is outside [0, 1), else the cosine estimate of
// u; either way within simdpass::bandslack of the profile's cosine (-1 for a
// profile of 0), or -1 where the profile is below 2^-38 (too small to move
// ny). On the float tier (k.floattier), the same from the float square root
// of sum[i] rounded to float, u in float and the float estimate: within
// k.slack, or -1 where the profile is too small to move ny. For the tests.
void simdprofiles(const simdring& k, const double* sum, std::size_t n, double* c);

// The factors the kernels bend ny by, from the same estimates: f[i] is 1
// where c[i] above is -1 (the ring leaves ny as it is), else
// 0.75 - 0.25 c[i] rounded to float, at most 1 - 2^-24. ringprofile's factor
// 1 - 0.5 g lies within simdfactorslack(k.slack) - 2^-24 of it. For the
// tests.
void simdfactors(const simdring& k, const double* sum, std::size_t n, float* f);

// The allowance the kernels carry on a ring's factors (simdfactors) for an
// allowance `slack` on its cosine: 0.25 slack for the cosine, 2^-53 for
// ringprofile's roundings of the factor, 2^-23 for the float factor's own,
// 2^-24 for rounding f +- e to float, and a little over for the roundings
// here (rounded to float, e moves by 2^-24 of itself at most).
inline float simdfactorslack(double slack) {
  return static_cast<float>((0.25 * slack + 0x1p-22) * (1.0 + 0x1p-20));
}

// The kernels' cosine estimate (cosestimate.h) of u[i] into c[i], on the
// best target here. For the tests and pellum-coscheck.
void simdcosestimate(const double* u, std::size_t n, double* c);
// The same for the float tier's estimate (cosestimate::scalarfloat's bits).
void simdcosestimatefloat(const float* u, std::size_t n, float* c);

// The texels of the words[0, n) (0x00RRGGBB) into out[0, n), as the kernels
// decode a packed picture's words; texelof's bits, for the tests.
void simdunpack(const std::uint32_t* words, std::size_t n, color4* out);

// The SIMD target the kernels run on ("SSE4", "AVX2", "AVX3", ...), or null
// when the processor has none of them.
const char* simdtarget();
