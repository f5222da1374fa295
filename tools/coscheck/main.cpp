// pellum-coscheck: runs crcos on every argument the ring profile can give it
// (x = 2π·u + π for each float u in [0, 1), computed as the profile computes
// it) and compares each result with MPFR's correctly rounded cosine; or runs
// the vector kernels' cosine estimate on them and compares it with its scalar
// twin and with crcos.
//
//   pellum-coscheck [--from U] [--to U] [--stride N] [--threads N] [--hardest N] [--bound]
//   pellum-coscheck --vector [--from U] [--to U] [--stride N] [--threads N]
//   pellum-coscheck --float [--from U] [--to U] [--stride N] [--threads N]
//   pellum-coscheck --constants
//
// --from/--to bound u (default 0 and 1, `to` excluded); --stride checks every
// Nth float; --hardest lists the N arguments whose cosine lies closest to a
// rounding midpoint; --bound also measures each estimate's actual error
// against its err (slower: a 256-bit cosine per argument). --vector checks
// the kernels' cosine estimate (cosestimate.h; simdcosestimate, on the best
// SIMD target here) in place of crcos: for every float u, the vector estimate
// must have the bits of cosestimate::scalar and lie within cosestimate::bound
// (2^-40) of crcos(x) (which the plain run checks against MPFR for every
// argument); the largest difference is printed, also as a fraction of that
// bound. (The kernels' allowance, simdpass::bandslack, is that bound plus
// their band position's error.) --float does the same for the float tier's
// estimate (cosestimate::scalarfloat, simdcosestimatefloat), which must lie
// within cosestimate::floatbound (2^-20) of the cosine, so within that less
// 2^-48 of crcos(x). --constants prints crcos's tables, made with MPFR.
//
// Consecutive floats that give the same x (all tiny u do) are checked once
// against MPFR (--vector: crcos runs once for them, each estimate is still
// checked): crcos is a function of x alone. Exit status 0 when every check
// passes.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "demo/cosestimate.h"
#include "demo/ringcos.h"
#include "demo/tracer_simd.h"

namespace {

// --vector: the estimate must stay within this of crcos (cosestimate.h
// proves below 2^-40.5).
constexpr double vectorlimit = cosestimate::bound;

// The profile's argument, exactly as ringprofile computes it.
double ringarg(float u) {
  constexpr double pi = std::numbers::pi;
  return 2.0 * pi * u + pi;
}

// Distance of hi + lo from the nearest rounding midpoint, in ulps of hi (0 to 0.5).
double midpointdistance(double hi, double lo) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double gap = lo >= 0 ? std::nextafter(hi, inf) - hi : hi - std::nextafter(hi, -inf);
  return (gap * 0.5 - std::fabs(lo)) / gap;
}

struct hardcase {
  std::uint32_t ubits;
  double distance;  // ulps, from the double-double estimate
};

struct options {
  float from = 0.0f;
  float to = 1.0f;
  std::uint32_t stride = 1;
  unsigned threads = 1;
  std::size_t hardest = 10;
  bool bound = false;
  bool vector = false;
  bool floatestimate = false;  // --float: the float tier's estimate (vector too)
};

// --float: the float estimate must stay within floatbound of the cosine,
// and crcos(x) is within 2^-48 of it (x within 2^-49 of 2πu + π).
constexpr double floatlimit = cosestimate::floatbound - 0x1p-48;

double limit(const options& opt) {
  return opt.floatestimate ? floatlimit : vectorlimit;
}

struct tally {
  std::uint64_t floats = 0;
  std::uint64_t distinct = 0;
  std::uint64_t differ = 0;
  std::uint64_t quickfailed = 0;     // the quick estimate did not settle the rounding
  std::uint64_t accuratefailed = 0;  // nor did the accurate one: the exact path ran
  std::uint64_t uncertain = 0;       // nor did the exact path
  std::uint64_t overbound = 0;       // an estimate off by more than its err
  double quickmax = 0.0;             // largest |error| / err of each estimate
  double accuratemax = 0.0;
  double vectormax = 0.0;                // --vector: largest |estimate - crcos(x)|
  std::uint32_t vectorworst = 0;         // --vector: the u (bits) where it is
  std::vector<std::uint32_t> differing;  // the first few
  std::vector<hardcase> hard;
};

void keephardest(std::vector<hardcase>& hard, std::size_t n) {
  auto closer = [](const hardcase& a, const hardcase& b) { return a.distance < b.distance; };
  std::sort(hard.begin(), hard.end(), closer);
  if (hard.size() > n) hard.resize(n);
}

// --vector: the kernels' cosine estimate on the floats first, first +
// stride, ... below last, a batch at a time. differ counts the estimates
// without the scalar's bits, overbound those over vectorlimit from crcos (or
// not a number).
void checkvector(std::uint32_t first, std::uint32_t last, const options& opt, tally& t) {
  constexpr std::size_t batch = 4096;
  std::vector<double> us(batch), got(batch);
  std::vector<std::uint32_t> ubits(batch);
  double x = std::nan(""), exact = 0.0;  // crcos(x) for the last x
  for (std::uint64_t b = first; b < last;) {
    std::size_t n = 0;
    for (; n < batch && b < last; ++n, b += opt.stride) {
      ubits[n] = static_cast<std::uint32_t>(b);
      us[n] = std::bit_cast<float>(ubits[n]);
    }
    if (opt.floatestimate) {
      std::vector<float> uf(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(n)), cf(n);
      simdcosestimatefloat(uf.data(), n, cf.data());
      std::copy(cf.begin(), cf.end(), got.begin());
    } else {
      simdcosestimate(us.data(), n, got.data());
    }
    for (std::size_t i = 0; i < n; ++i) {
      ++t.floats;
      const double want = opt.floatestimate ? cosestimate::scalarfloat(static_cast<float>(us[i]))
                                            : cosestimate::scalar(us[i]);
      if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(want)) {
        ++t.differ;
        if (t.differing.size() < 10) t.differing.push_back(ubits[i]);
      }
      const double xi = ringarg(static_cast<float>(us[i]));
      if (xi != x) {
        x = xi;
        exact = crcos(x);
        ++t.distinct;
      }
      const double error = std::fabs(got[i] - exact);
      if (!(error <= limit(opt))) ++t.overbound;
      if (!(error <= t.vectormax)) {
        t.vectormax = error;
        t.vectorworst = ubits[i];
      }
    }
  }
}

// Checks the floats with bit patterns first, first + stride, ... below last.
void checkrange(std::uint32_t first, std::uint32_t last, const options& opt, tally& t) {
  if (opt.vector) {
    checkvector(first, last, opt, t);
    return;
  }
  mpfr_t mx, my, exact, diff;
  mpfr_init2(mx, 53);
  mpfr_init2(my, 53);
  mpfr_init2(exact, 256);
  mpfr_init2(diff, 256);
  double prev = std::nan("");
  for (std::uint64_t b = first; b < last; b += opt.stride) {
    ++t.floats;
    const float u = std::bit_cast<float>(static_cast<std::uint32_t>(b));
    const double x = ringarg(u);
    if (x == prev) continue;
    prev = x;
    ++t.distinct;

    const double got = crcos(x);
    mpfr_set_d(mx, x, MPFR_RNDN);
    mpfr_cos(my, mx, MPFR_RNDN);
    const double want = mpfr_get_d(my, MPFR_RNDN);
    if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(want)) {
      ++t.differ;
      if (t.differing.size() < 10) t.differing.push_back(static_cast<std::uint32_t>(b));
    }

    const crcosdetail::estimate q = crcosdetail::quickcos(x);
    const crcosdetail::estimate e = crcosdetail::accuratecos(x);
    if (!crcosdetail::roundable(q.hi, q.lo, q.err)) {
      ++t.quickfailed;
      if (!crcosdetail::roundable(e.hi, e.lo, e.err)) {
        ++t.accuratefailed;
        if (!crcosdetail::exactcos(x).certain) ++t.uncertain;
      }
    }
    t.hard.push_back({static_cast<std::uint32_t>(b), midpointdistance(e.hi, e.lo)});
    if (t.hard.size() >= 4096) keephardest(t.hard, opt.hardest);

    if (opt.bound) {
      mpfr_cos(exact, mx, MPFR_RNDN);
      auto ratio = [&](const crcosdetail::estimate& est) {
        mpfr_sub_d(diff, exact, est.hi, MPFR_RNDN);
        mpfr_sub_d(diff, diff, est.lo, MPFR_RNDN);
        const double err = std::fabs(mpfr_get_d(diff, MPFR_RNDN));
        if (err > est.err) ++t.overbound;
        return err / est.err;
      };
      t.quickmax = std::max(t.quickmax, ratio(q));
      t.accuratemax = std::max(t.accuratemax, ratio(e));
    }
  }
  keephardest(t.hard, opt.hardest);
  mpfr_clears(mx, my, exact, diff, static_cast<mpfr_ptr>(nullptr));
}

// The exact distance of cos x from the nearest midpoint, in ulps of the result.
double exactdistance(double x) {
  mpfr_t mx, c, mid;
  mpfr_init2(mx, 53);
  mpfr_init2(c, 320);
  mpfr_init2(mid, 320);
  mpfr_set_d(mx, x, MPFR_RNDN);
  mpfr_cos(c, mx, MPFR_RNDN);
  const double y = mpfr_get_d(c, MPFR_RNDN);
  constexpr double inf = std::numeric_limits<double>::infinity();
  mpfr_sub_d(mid, c, y, MPFR_RNDN);  // cos x - y: the sign says which neighbour
  const bool above = mpfr_sgn(mid) >= 0;
  const double gap = above ? std::nextafter(y, inf) - y : y - std::nextafter(y, -inf);
  // gap/2 - |cos x - y|, then in ulps.
  mpfr_abs(mid, mid, MPFR_RNDN);
  mpfr_d_sub(mid, gap * 0.5, mid, MPFR_RNDN);
  mpfr_div_d(mid, mid, gap, MPFR_RNDN);
  const double d = mpfr_get_d(mid, MPFR_RNDN);
  mpfr_clears(mx, c, mid, static_cast<mpfr_ptr>(nullptr));
  return d;
}

int run(const options& opt) {
  const auto first = std::bit_cast<std::uint32_t>(opt.from);
  const auto last = std::bit_cast<std::uint32_t>(opt.to);
  constexpr std::uint64_t chunk = 1u << 20;  // floats (before the stride) per work item
  const std::uint64_t span = last - first;
  const std::uint64_t chunks = (span + chunk - 1) / chunk;

  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::mutex merge;
  tally all;
  const auto start = std::chrono::steady_clock::now();

  auto worker = [&] {
    tally mine;
    for (std::uint64_t c = next++; c < chunks; c = next++) {
      // Chunks start on the stride's grid so that the whole run checks first + n·stride.
      std::uint64_t lo = first + c * chunk;
      const std::uint64_t hi = std::min<std::uint64_t>(lo + chunk, last);
      const std::uint64_t offset = (lo - first) % opt.stride;
      if (offset != 0) lo += opt.stride - offset;
      if (lo < hi)
        checkrange(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi), opt, mine);
      const std::uint64_t d = ++done;
      const double s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (chunks >= 20 && d % (chunks / 20) == 0 && s >= 10.0)
        std::fprintf(stderr, "%3.0f%% after %.0f s\n", 100.0 * d / chunks, s);
    }
    std::lock_guard<std::mutex> lock(merge);
    all.floats += mine.floats;
    all.distinct += mine.distinct;
    all.differ += mine.differ;
    all.quickfailed += mine.quickfailed;
    all.accuratefailed += mine.accuratefailed;
    all.uncertain += mine.uncertain;
    all.overbound += mine.overbound;
    all.quickmax = std::max(all.quickmax, mine.quickmax);
    all.accuratemax = std::max(all.accuratemax, mine.accuratemax);
    if (!(mine.vectormax <= all.vectormax)) {
      all.vectormax = mine.vectormax;
      all.vectorworst = mine.vectorworst;
    }
    all.differing.insert(all.differing.end(), mine.differing.begin(), mine.differing.end());
    all.hard.insert(all.hard.end(), mine.hard.begin(), mine.hard.end());
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < opt.threads; ++i) pool.emplace_back(worker);
  for (std::thread& th : pool) th.join();
  keephardest(all.hard, opt.hardest);
  std::sort(all.differing.begin(), all.differing.end());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("u in [%a, %a), stride %" PRIu32 "\n", static_cast<double>(opt.from),
              static_cast<double>(opt.to), opt.stride);
  if (opt.vector) {
    const char* target = simdtarget();
    std::printf("vector estimate on:    %s\n", target != nullptr ? target : "none (scalar code)");
    std::printf("floats checked:        %" PRIu64 " (%" PRIu64 " distinct x)\n", all.floats,
                all.distinct);
    std::printf("differ from scalar:    %" PRIu64 "\n", all.differ);
    for (std::uint32_t b : all.differing) {
      const float u = std::bit_cast<float>(b);
      const double ud = u;
      double c = 0.0;
      double scalar = cosestimate::scalar(u);
      if (opt.floatestimate) {
        float cf = 0.0f;
        simdcosestimatefloat(&u, 1, &cf);
        c = cf;
        scalar = cosestimate::scalarfloat(u);
      } else {
        simdcosestimate(&ud, 1, &c);
      }
      std::printf("  u bits 0x%08" PRIx32 "  vector %a  scalar %a\n", b, c, scalar);
    }
    const float worst = std::bit_cast<float>(all.vectorworst);
    if (opt.floatestimate) std::printf("estimate:              the float tier's\n");
    std::printf("largest |estimate - crcos(x)|: %a = 2^%.2f = %.6f of the bound %a\n",
                all.vectormax, std::log2(all.vectormax), all.vectormax / limit(opt), limit(opt));
    std::printf("  at u = %a (bits 0x%08" PRIx32 ")  x = %a  crcos = %a\n",
                static_cast<double>(worst), all.vectorworst, ringarg(worst), crcos(ringarg(worst)));
    std::printf("over the bound:        %" PRIu64 "\n", all.overbound);
    std::printf("time:                  %.1f s on %u thread%s\n", seconds, opt.threads,
                opt.threads == 1 ? "" : "s");
    return all.differ == 0 && all.overbound == 0 && all.floats > 0 ? 0 : 1;
  }
  std::printf("floats checked:        %" PRIu64 "\n", all.floats);
  std::printf("arguments evaluated:   %" PRIu64 " (a run of equal x once)\n", all.distinct);
  std::printf("differ from MPFR:      %" PRIu64 "\n", all.differ);
  for (std::uint32_t b : all.differing) {
    const double x = ringarg(std::bit_cast<float>(b));
    std::printf("  u bits 0x%08" PRIx32 "  x = %a  crcos = %a\n", b, x, crcos(x));
  }
  std::printf("quick estimate unsettled:    %" PRIu64 " (%.3f%%)\n", all.quickfailed,
              100.0 * static_cast<double>(all.quickfailed) / static_cast<double>(all.distinct));
  std::printf("accurate estimate unsettled: %" PRIu64 " (exact path used)\n", all.accuratefailed);
  std::printf("exact path uncertain:        %" PRIu64 "\n", all.uncertain);
  if (opt.bound)
    std::printf("largest error / err: quick %.4f, accurate %.4f; %" PRIu64 " over err\n",
                all.quickmax, all.accuratemax, all.overbound);
  std::printf("hardest cases (cos x to the nearest rounding midpoint, in ulps):\n");
  for (const hardcase& h : all.hard) {
    const float u = std::bit_cast<float>(h.ubits);
    const double x = ringarg(u);
    std::printf("  u = %a (bits 0x%08" PRIx32 ")  x = %a  cos = %a  %.6g ulp (MPFR: %.6g)\n",
                static_cast<double>(u), h.ubits, x, crcos(x), h.distance, exactdistance(x));
  }
  std::printf("time:                  %.1f s on %u thread%s\n", seconds, opt.threads,
              opt.threads == 1 ? "" : "s");
  return all.differ == 0 && all.overbound == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// --constants

void printdd(mpfr_t v, const char* sep) {
  mpfr_t t;
  mpfr_init2(t, 400);
  const double hi = mpfr_get_d(v, MPFR_RNDN);
  mpfr_sub_d(t, v, hi, MPFR_RNDN);
  const double lo = mpfr_get_d(t, MPFR_RNDN);
  std::printf("%a, %a%s", hi, lo, sep);
  mpfr_clear(t);
}

void printconstants() {
  mpfr_t a, s, c, t;
  mpfr_inits2(400, a, s, c, t, static_cast<mpfr_ptr>(nullptr));

  std::printf("table (sin j/64 hi, lo, cos j/64 hi, lo):\n");
  for (int j = 0; j < crcosdetail::tablesize; ++j) {
    mpfr_set_si_2exp(a, j, -6, MPFR_RNDN);
    mpfr_sin_cos(s, c, a, MPFR_RNDN);
    std::printf("    {");
    printdd(s, ", ");
    printdd(c, "},\n");
  }

  // π/2 in parts: three of at most 50 bits, then one of 53.
  std::printf("halfpi:\n   ");
  mpfr_const_pi(t, MPFR_RNDN);
  mpfr_div_2ui(t, t, 1, MPFR_RNDN);
  for (int i = 0; i < 4; ++i) {
    mpfr_t part;
    mpfr_init2(part, i < 3 ? 50 : 53);
    mpfr_set(part, t, MPFR_RNDN);
    const double d = mpfr_get_d(part, MPFR_RNDN);
    std::printf(" %a,", d);
    mpfr_sub_d(t, t, d, MPFR_RNDN);
    mpfr_clear(part);
  }
  std::printf("\n");

  std::printf("invfact:\n");
  for (unsigned n = 0; n <= 12; ++n) {
    mpfr_fac_ui(a, n, MPFR_RNDN);
    mpfr_ui_div(a, 1, a, MPFR_RNDN);
    std::printf("    {");
    printdd(a, "},\n");
  }

  std::printf("halfpifixed:\n   ");
  mpfr_const_pi(a, MPFR_RNDN);
  mpfr_mul_2si(a, a, 256 - 1, MPFR_RNDN);
  mpfr_floor(a, a);
  for (int i = 0; i < 9; ++i) {
    mpfr_fmod_ui(s, a, 1ul << 32, MPFR_RNDN);  // exact: a is an integer
    std::printf(" 0x%08lx,", mpfr_get_ui(s, MPFR_RNDN));
    mpfr_sub(a, a, s, MPFR_RNDN);
    mpfr_div_2ui(a, a, 32, MPFR_RNDN);
  }
  std::printf("\n");

  mpfr_clears(a, s, c, t, static_cast<mpfr_ptr>(nullptr));
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: pellum-coscheck [--from U] [--to U] [--stride N] [--threads N] "
               "[--hardest N] [--bound]\n"
               "       pellum-coscheck --vector [--from U] [--to U] [--stride N] [--threads N]\n"
               "       pellum-coscheck --float [--from U] [--to U] [--stride N] [--threads N]\n"
               "       pellum-coscheck --constants\n");
  std::exit(2);
}

unsigned long number(const char* s, unsigned long lo, unsigned long hi) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(s, &end, 0);
  if (end == s || *end != '\0' || v < lo || v > hi) usage();
  return v;
}

float unitfloat(const char* s) {
  char* end = nullptr;
  const float v = std::strtof(s, &end);
  if (end == s || *end != '\0' || !(v >= 0.0f && v <= 1.0f)) usage();
  return v + 0.0f;  // no -0
}

}  // namespace

int main(int argc, char** argv) {
  options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--constants") {
      printconstants();
      return 0;
    }
    if (a == "--bound") {
      opt.bound = true;
      continue;
    }
    if (a == "--vector") {
      opt.vector = true;
      continue;
    }
    if (a == "--float") {
      opt.vector = true;
      opt.floatestimate = true;
      continue;
    }
    if (i + 1 >= argc) usage();
    const char* v = argv[++i];
    if (a == "--from")
      opt.from = unitfloat(v);
    else if (a == "--to")
      opt.to = unitfloat(v);
    else if (a == "--stride")
      opt.stride = static_cast<std::uint32_t>(number(v, 1, 1ul << 30));
    else if (a == "--threads")
      opt.threads = static_cast<unsigned>(number(v, 1, 64));
    else if (a == "--hardest")
      opt.hardest = number(v, 0, 1000);
    else
      usage();
  }
  if (!(opt.from < opt.to)) usage();
  return run(opt);
}
