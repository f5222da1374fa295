// The vector kernels' per-frame preparation (tracer_simd.h): the rays'
// per-column and per-row directions, the frame's constants, the texture's
// divisor and the rings' bands, in scalar code once a frame, for the spans
// of tracer_simd.cpp.
#include <libdivide.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gfxout.h"
#include "demo/raster.h"
#include "demo/ripples.h"
#include "demo/texture.h"
#include "demo/tracer.h"
#include "demo/tracer_simd.h"

namespace {

// The display bytes of plain water (simdpass::shownbyte), made again only
// when reflect changed since the last frame.
void shownbytes(simdpass& p) {
  if (!p.floatmix) {
    p.bytewise = false;
    return;
  }
  if (p.bytewise && std::memcmp(&p.shownreflect, &p.reflectf, sizeof p.reflectf) == 0) return;
  bool bytes = true;
  for (std::uint32_t k = 0; k < 256; ++k) {
    const float m = texelofword(k).b;
    const std::uint32_t c = gfxout::channel(m * p.reflectf);
    bytes = bytes && c <= 255;
    p.shownbyte[k] = static_cast<std::uint8_t>(c);
  }
  p.bytewise = bytes;
  p.shownreflect = p.reflectf;
}

}  // namespace

bool simdprepare(const passframe& f, const float* u, const float* v, simdpass& p, double cosslack) {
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
  shownbytes(p);
  p.spacing = 0;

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
  libdivide::libdivide_u32_branchfree_t divider{};
  if (p.width >= 2) {
    divider = libdivide::libdivide_u32_branchfree_gen(p.width);
    p.magic = divider.magic;
    p.more = divider.more;
  }

  // A ray that reads the wall directly: q.x = e.x + s * d.x, stored as a
  // float, with s the frame's; its column is the column's (n mod width by
  // the same division as the kernels', not a divide instruction a column).
  for (std::size_t c = 0; c < p.misscol.size(); ++c) {
    const float qx = static_cast<float>(p.ex + p.sw * p.dx[c]);
    const std::uint32_t n = truncatelow32(qx);
    p.misscol[c] =
        p.width < 2 ? 0 : n - libdivide::libdivide_u32_branchfree_do(n, &divider) * p.width;
  }

  // The cosine allowance only widens: a narrower one (or not a number) would let
  // both ends agree on a row that crcos's cosine does not give.
  p.cosslack = cosslack > simdpass::bandslack ? std::min(cosslack, simdpass::widestslack)
                                              : simdpass::bandslack;

  p.stream = simdstreaming();

  p.ringcount = 0;
  for (const ripple& rp : f.rings) {
    simdring k;
    if (simdringfor(rp, p.cosslack, k)) p.rings[p.ringcount++] = k;
  }
  return true;
}

bool simdringfor(const ripple& rp, double cosslack, simdring& k) {
  if (!(cosslack >= simdpass::bandslack)) cosslack = simdpass::bandslack;
  cosslack = std::min(cosslack, simdpass::widestslack);
  // The rings' bands. ringprofile(r, v, dist) is 0 unless v > 1 and
  // u = (dist - lo) / (hi - lo) lies in [0, 1), with lo = r - half and
  // hi = r + half stored as floats, half = (100 - v) / 2. Every step from the
  // sum of squares S to u (square root, roundings, subtraction, division by
  // hi - lo) is monotonic, so the lanes with a nonzero profile have S in an
  // interval; [slo, shi] holds it with room to spare.
  if (!(rp.v > 1.0f)) return false;  // profile 0 at its first test
  const double half = (100.0 - rp.v) * 0.5;
  const float lo = static_cast<float>(rp.r - half);
  const float hi = static_cast<float>(rp.r + half);
  k = simdring{};
  k.x = rp.x;
  k.z = rp.z;
  k.r = rp.r;
  k.v = rp.v;
  k.lo = lo;
  k.rspan = 1.0 / (static_cast<double>(hi) - lo);
  k.slack = cosslack;
  if (lo < hi) {
    // hi <= 0: dist >= 0 >= hi, u >= 1 everywhere.
    if (!(hi > 0.0f)) return false;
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
    return true;
  } else {
    // lo = hi (or not a number): u is infinite or not a number everywhere.
    return false;
  }

  // The float tier, for a band at least 1/16 wide whose sums stay well
  // inside the float range (hi <= 2^50). How far its cosine may lie from
  // crcos's cosine of ringprofile's argument, for a lane in the band
  // (S <= shi, so sqrt(S) <= hi):
  // - dist: ringprofile's float of the double sqrt(S) is within
  //   2^-24 (1 + 2^-28) sqrt(S) of sqrt(S); the float square root of S
  //   rounded to float within 1.5 (1 + 2^-23) 2^-24 sqrt(S) (a half from
  //   rounding S, halved by the root, and the root's own rounding), plus
  //   2^-74 where S is below the normal floats. Apart by at most
  //   2.51 * 2^-24 hi + 2^-74.
  // - u: ringprofile divides dist - lo (exact in double) by span = hi - lo
  //   and rounds to float: within 2^-25 + 2^-52 of the quotient in [0, 1]
  //   (beyond it, u keeps its side and the profile is 0 on both). The float
  //   tier rounds dist - lo, rspan (twice: to double, to float) and the
  //   product: within 3.01 * 2^-24 relative of (dist' - lo) / span, which
  //   for a lane in the band is at most 1 + 2^-17 in size (hi / span is
  //   at most 66 where the tier holds).
  //   So, with the band position clamped to [0, 1] (where the cosine is -1
  //   at both ends), the two positions lie within
  //   du = 2^-24 (3.52 + 2.51 hi / span) + 2^-74 / span + 2^-51.
  // - the cosine's slope is at most 2π: 2π du; cosestimate::floatbound for
  //   the float estimate; ringprofile's argument within 2^-49 of 2π u + π
  //   and crcos within 2^-53 of its cosine; and 2^-24 for the kernels'
  //   lifting of an estimate of -1 in the band off -1 (Profiles).
  // The sum is taken in double and scaled by 1.01 against its own roundings.
  // A lane whose float position falls outside [0, 1) takes -1, profile 0:
  // then ringprofile's position is within du of an edge or beyond it, its
  // profile at most (π du)^2, and with du below 2^-16 (slack <= 2^-14 makes
  // it so) the step (1 - 0.5 g) ny rounds back to ny (0.5 g < 2^-25).
  const double span = static_cast<double>(hi) - lo;
  if (span >= 0x1p-4 && hi <= 0x1p50f) {
    const double du = 0x1p-24 * (3.52 + 2.51 * hi / span) + 0x1p-74 / span + 0x1p-51;
    const double slack = 1.01 * (cosestimate::floatbound + 6.2832 * du + 0x1p-48 + 0x1p-24);
    if (slack <= 0x1p-14) {
      k.floattier = true;
      k.lof = lo;
      k.rspanf = static_cast<float>(k.rspan);
      k.slack = slack > cosslack ? slack : cosslack;
    }
  }
  return true;
}

// A pixel in the band has ddx^2 + ddz^2, rounded twice, in [slo, shi], so
// |p.x - x| is at most sqrt(shi - ddz2 + shi 2^-50) and at least
// sqrt(slo - ddz2 - slo 2^-50) where that is a number, give or take a few
// roundings of 2^-52 relative, which the factors 1 +- 2^-30 cover. p.x
// grows with the column, so the pixels in reach are at most two runs of px,
// either side of the ring's centre, found by searches. The whole row
// where that does not hold (an inside-out band, or values that are not
// finite).
bandreach simdbandreach(const double* px, std::size_t count, std::size_t lanes, const simdring& k,
                        double ddz2) {
  const bandreach whole{{0, count}, {count, count}};
  if (count == 0 || lanes == 0) return whole;
  const double outer = std::sqrt(k.shi - ddz2 + k.shi * 0x1p-50) * (1.0 + 0x1p-30);
  const double hole = k.slo - ddz2 - k.slo * 0x1p-50;
  const double inner = hole > 0.0 ? std::sqrt(hole) * (1.0 - 0x1p-30) : 0.0;
  if (!(std::isfinite(outer) && std::isfinite(inner) && std::isfinite(k.x) &&
        px[0] <= px[count - 1]))
    return whole;
  // The first pixel with p.x >= x (from) and > x (past). p.x is close to
  // linear in the pixel (a float of a linear function of the column), so
  // the search starts where the line through the row's ends puts x, and
  // steps from there, mostly a pixel or none.
  const double lowest = px[0], highest = px[count - 1];
  const double scale = static_cast<double>(count - 1) / (highest - lowest);
  const auto search = [&](double x, bool after) {
    const auto before = [&](double v) { return after ? v <= x : v < x; };
    const double at = (x - lowest) * scale;
    std::size_t i = !(at >= 0.0)                           ? 0
                    : at >= static_cast<double>(count - 1) ? count - 1
                                                           : static_cast<std::size_t>(at);
    if (before(px[i])) {
      while (i < count && before(px[i])) ++i;
    } else {
      while (i > 0 && !before(px[i - 1])) --i;
    }
    return i;
  };
  // Mostly a band's edges fall outside the row: no search then.
  const auto from = [&](double x) {
    return x <= lowest ? 0 : x > highest ? count : search(x, false);
  };
  const auto past = [&](double x) {
    return x < lowest ? 0 : x >= highest ? count : search(x, true);
  };
  bandreach r{{from(k.x - outer) / lanes * lanes, from(k.x + inner) / lanes * lanes},
              {past(k.x - inner), past(k.x + outer)}};
  // Runs that meet, or share a vector, are one run.
  if (r.end[0] >= r.first[1]) {
    r.end[0] = r.end[1];
    r.first[1] = r.end[1] = count;
  }
  return r;
}

void simdspacing(simdpass& p, std::uint32_t stride) {
  p.spacing = 0;
  if (stride < 2 || stride > p.spacedstart.size()) return;
  std::size_t at = 0;
  for (std::uint32_t first = 0; first < stride; ++first) {
    p.spacedstart[first] = static_cast<std::uint32_t>(at);
    std::uint32_t c = first;
    for (; c < screenwidth; c += stride) p.dxspaced[at++] = p.dx[c];
    const double last = p.dx[c - stride];
    for (std::size_t k = 0; k < simdpass::pad; ++k) p.dxspaced[at++] = last;
  }
  p.spacing = stride;
}
