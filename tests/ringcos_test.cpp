// crcos against MPFR, which rounds correctly: a stratified sample of the ring
// profile's arguments, its edges and the hardest cases pellum-coscheck found,
// the error bounds of both estimates, the exact path on its own, the rounding
// test, and every constant crcos is built from.
#include "demo/ringcos.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "demo/ripples.h"

namespace {

// An MPFR number of the given precision.
class bignum {
 public:
  explicit bignum(mpfr_prec_t prec) { mpfr_init2(v_, prec); }
  ~bignum() { mpfr_clear(v_); }
  bignum(const bignum&) = delete;
  bignum& operator=(const bignum&) = delete;
  mpfr_ptr get() { return v_; }

 private:
  mpfr_t v_;
};

// cos(x) correctly rounded to double.
double mpfrcos(double x) {
  bignum mx(53), my(53);
  mpfr_set_d(mx.get(), x, MPFR_RNDN);
  mpfr_cos(my.get(), mx.get(), MPFR_RNDN);
  return mpfr_get_d(my.get(), MPFR_RNDN);
}

// The profile's argument, computed as ringprofile computes it.
double ringarg(float u) {
  constexpr double pi = std::numbers::pi;
  return 2.0 * pi * u + pi;
}

float floatofbits(std::uint32_t b) {
  return std::bit_cast<float>(b);
}

std::uint64_t bitsof(double d) {
  return std::bit_cast<std::uint64_t>(d);
}

// Compares crcos with MPFR for each u; reports the first few that differ.
void expectcorrect(const std::vector<float>& us) {
  int reported = 0;
  std::size_t wrong = 0;
  for (float u : us) {
    const double x = ringarg(u);
    const double got = crcos(x);
    const double want = mpfrcos(x);
    if (bitsof(got) == bitsof(want)) continue;
    ++wrong;
    if (reported++ < 10)
      ADD_FAILURE() << "u = " << std::hexfloat << u << " x = " << x << ": crcos " << got
                    << ", correctly rounded " << want;
  }
  EXPECT_EQ(wrong, 0u) << "of " << us.size();
}

constexpr std::uint32_t onebits = 0x3f800000;  // 1.0f: the floats below it are [0, 1)

// The 20 arguments whose cosine lies closest to a rounding midpoint, over all
// floats u in [0, 1), as found by pellum-coscheck (bit patterns of u). The
// closest, 0x36dd7aee, is 3.6e-10 ulp from one.
const std::uint32_t hardest[] = {0x36dd7aee, 0x36e9835d, 0x3f35af44, 0x382822ff, 0x31cfc0b4,
                                 0x3d1c104b, 0x350c0f5a, 0x30e67b22, 0x3351dd4f, 0x3879b8bd,
                                 0x31df2989, 0x30e67b21, 0x337930df, 0x3c8db3aa, 0x3d7a02d4,
                                 0x3669e4b0, 0x3b171ba6, 0x39354a81, 0x3b3d5a59, 0x319872e7};

TEST(crcos, matchesMpfrOnAStratifiedSampleOfTheProfileDomain) {
  std::mt19937 gen(20240611);
  std::vector<float> us;
  // One float from each of 1.5M equal runs of bit patterns: every binade,
  // subnormals included, gets its share.
  constexpr std::uint32_t byrun = 1'500'000;
  for (std::uint32_t i = 0; i < byrun; ++i) {
    const std::uint32_t lo = static_cast<std::uint32_t>(std::uint64_t{onebits} * i / byrun);
    const std::uint32_t hi = static_cast<std::uint32_t>(std::uint64_t{onebits} * (i + 1) / byrun);
    us.push_back(floatofbits(lo + gen() % (hi - lo)));
  }
  // One float from each of 1.5M equal slices of [0, 1): even cover of x.
  constexpr std::uint32_t byvalue = 1'500'000;
  for (std::uint32_t i = 0; i < byvalue; ++i) {
    const double at = (i + (gen() % 4096) / 4096.0) / byvalue;
    us.push_back(static_cast<float>(at));
  }
  expectcorrect(us);
}

TEST(crcos, matchesMpfrAtTheEdgesOfTheDomain) {
  std::vector<float> us;
  // 512 floats around each of these: cos x is -1 at u = 0, 0 near 0.25 and
  // 0.75, 1 at 0.5, and nearly -1 again just below 1.
  const float centres[] = {0.0f, 1.0f / 6.0f, 0.25f, 0.5f, 0.75f, 5.0f / 6.0f, 1.0f};
  for (float c : centres) {
    const auto b = static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(c));
    for (std::int64_t d = -256; d < 256; ++d)
      if (b + d >= 0 && b + d < onebits)
        us.push_back(floatofbits(static_cast<std::uint32_t>(b + d)));
  }
  // Subnormal, tiny and binade-edge u.
  const float singles[] = {std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::min(),
                           std::nextafter(std::numeric_limits<float>::min(), 0.0f),
                           0x1p-24f,
                           0x1p-27f,
                           0x1p-53f,
                           0x1p-60f,
                           -0.0f,
                           std::nextafter(1.0f, 0.0f)};
  us.insert(us.end(), std::begin(singles), std::end(singles));
  for (std::uint32_t b : hardest) us.push_back(floatofbits(b));
  expectcorrect(us);
}

TEST(crcos, matchesMpfrAcrossItsWholeRange) {
  // Any double in [3, 10], not only the profile's arguments.
  std::mt19937_64 gen(7);
  const std::uint64_t lo = bitsof(crcosdetail::rangelo);
  const std::uint64_t hi = bitsof(crcosdetail::rangehi);
  int wrong = 0;
  for (int i = 0; i < 300'000; ++i) {
    const double x = std::bit_cast<double>(lo + gen() % (hi - lo + 1));
    if (bitsof(crcos(x)) != bitsof(mpfrcos(x)) && wrong++ < 10)
      ADD_FAILURE() << std::hexfloat << "x = " << x;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(crcos, estimatesStayWithinTheirErrorBounds) {
  // |hi + lo - cos x| <= err, and hi is hi + lo rounded, for both estimates.
  // The sample leans on the hardest cases and on x near 3π/2 and 5π/2, where
  // cos x is near 0, and takes in the whole range beside the profile domain.
  std::vector<double> xs;
  for (std::uint32_t b : hardest) xs.push_back(ringarg(floatofbits(b)));
  const double zeros[] = {3 * std::numbers::pi / 2, 5 * std::numbers::pi / 2};
  for (double z : zeros) {
    double x = z;
    for (int i = 0; i < 2000; ++i) x = std::nextafter(x, 0.0);
    for (int i = 0; i < 4000; ++i, x = std::nextafter(x, 100.0)) xs.push_back(x);
  }
  std::mt19937 gen(99);
  for (int i = 0; i < 150'000; ++i) xs.push_back(ringarg(floatofbits(gen() % onebits)));
  std::mt19937_64 gen64(5);
  const std::uint64_t lo = bitsof(crcosdetail::rangelo);
  const std::uint64_t hi = bitsof(crcosdetail::rangehi);
  for (int i = 0; i < 50'000; ++i)
    xs.push_back(std::bit_cast<double>(lo + gen64() % (hi - lo + 1)));

  struct estimator {
    const char* name;
    crcosdetail::estimate (*fn)(double);
  };
  const estimator estimators[] = {{"quick", crcosdetail::quickcos},
                                  {"accurate", crcosdetail::accuratecos}};
  bignum mx(53), exact(300), diff(300);
  for (const estimator& est : estimators) {
    int over = 0;
    for (double x : xs) {
      const crcosdetail::estimate e = est.fn(x);
      ASSERT_EQ(e.hi, e.hi + e.lo) << est.name << " " << std::hexfloat << x;
      mpfr_set_d(mx.get(), x, MPFR_RNDN);
      mpfr_cos(exact.get(), mx.get(), MPFR_RNDN);
      mpfr_sub_d(diff.get(), exact.get(), e.hi, MPFR_RNDN);
      mpfr_sub_d(diff.get(), diff.get(), e.lo, MPFR_RNDN);
      const double err = std::fabs(mpfr_get_d(diff.get(), MPFR_RNDN));
      if (!(err <= e.err) && over++ < 10)
        ADD_FAILURE() << est.name << std::hexfloat << " x = " << x << " error " << err << " bound "
                      << e.err;
    }
    EXPECT_EQ(over, 0) << est.name;
  }
}

TEST(crcos, exactPathMatchesMpfr) {
  // The exact path runs only when neither estimate settles the rounding, which
  // happens for no profile argument; here it runs on its own, over the whole range and near the
  // zeros of the cosine.
  std::vector<double> xs;
  std::mt19937_64 gen(3);
  const std::uint64_t lo = bitsof(crcosdetail::rangelo);
  const std::uint64_t hi = bitsof(crcosdetail::rangehi);
  for (int i = 0; i < 20'000; ++i) xs.push_back(std::bit_cast<double>(lo + gen() % (hi - lo + 1)));
  for (std::uint32_t b : hardest) xs.push_back(ringarg(floatofbits(b)));
  const double specials[] = {
      3 * std::numbers::pi / 2, 5 * std::numbers::pi / 2, 2 * std::numbers::pi, std::numbers::pi,
      3 * std::numbers::pi,     crcosdetail::rangelo,     crcosdetail::rangehi};
  for (double s : specials) {
    double x = std::nextafter(std::nextafter(s, 0.0), 0.0);
    for (int i = 0; i < 5; ++i, x = std::nextafter(x, 100.0))
      if (x >= crcosdetail::rangelo && x <= crcosdetail::rangehi) xs.push_back(x);
  }
  for (double x : xs) {
    const crcosdetail::exactresult r = crcosdetail::exactcos(x);
    EXPECT_TRUE(r.certain) << std::hexfloat << x;
    EXPECT_EQ(bitsof(r.value), bitsof(mpfrcos(x))) << std::hexfloat << x;
  }
}

TEST(crcos, roundingTestDecidesOnlyWhenTheMidpointIsOutOfReach) {
  // Above a power of two the gap to the next double is twice the gap below.
  struct row {
    double hi, lo, err;
    bool roundable;
  };
  const row rows[] = {
      {1.5, 0x1p-53 - 0x1p-80, 0x1p-90, true},   // midpoint 1.5 + 2^-53, far
      {1.5, 0x1p-53 - 0x1p-95, 0x1p-90, false},  // within err of it
      {1.5, -0x1p-53 + 0x1p-95, 0x1p-90, false},
      {1.5, 0.0, 0x1p-60, true},
      {1.5, 0.0, 0x1p-54, false},  // err reaches the midpoints
      // Below 1.0 the midpoint is at 1 - 2^-54, not 1 - 2^-53.
      {1.0, -0x1p-54 + 0x1p-80, 0x1p-90, true},
      {1.0, -0x1p-54 + 0x1p-95, 0x1p-90, false},
      {1.0, -0x1p-55, 0x1p-90, true},
      {1.0, 0.0, 0x1p-56, true},
      {1.0, 0.0, 0x1.1p-55, false},               // the midpoint below is the nearer one
      {-1.0, 0x1p-54 - 0x1p-95, 0x1p-90, false},  // toward zero for a negative hi
      {-1.0, -0x1p-53 + 0x1p-95, 0x1p-90, false},
      {-1.0, -0x1p-55, 0x1p-90, true},
      {0x1.8p-40, 0x1p-93 - 0x1p-140, 0x1p-150, true},  // the scale follows hi
      {0x1.8p-40, 0x1p-93 - 0x1p-150, 0x1p-150, false},
  };
  for (const row& r : rows)
    EXPECT_EQ(crcosdetail::roundable(r.hi, r.lo, r.err), r.roundable)
        << std::hexfloat << r.hi << " " << r.lo << " " << r.err;
}

TEST(crcos, outsideItsRangeItIsTheLibraryCosine) {
  const double xs[] = {0.0,
                       1.0,
                       -5.0,
                       std::nextafter(crcosdetail::rangelo, 0.0),
                       std::nextafter(crcosdetail::rangehi, 100.0),
                       1e6};
  for (double x : xs) EXPECT_EQ(bitsof(crcos(x)), bitsof(std::cos(x))) << x;
  EXPECT_TRUE(std::isnan(crcos(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(crcos(std::numeric_limits<double>::infinity())));
}

TEST(crcos, constantsAreWhatMpfrSays) {
  bignum a(400), s(400), c(400), t(400);
  // Expects (hi, lo) to be v rounded to the nearest double-double.
  auto expectdd = [&](mpfr_ptr v, double hi, double lo, const char* what, int n) {
    EXPECT_EQ(bitsof(hi), bitsof(mpfr_get_d(v, MPFR_RNDN))) << what << " " << n;
    mpfr_sub_d(t.get(), v, hi, MPFR_RNDN);
    EXPECT_EQ(bitsof(lo), bitsof(mpfr_get_d(t.get(), MPFR_RNDN))) << what << " " << n;
  };

  for (int j = 0; j < crcosdetail::tablesize; ++j) {
    const crcosdetail::sincosentry& e = crcosdetail::table[static_cast<std::size_t>(j)];
    mpfr_set_si_2exp(a.get(), j, -6, MPFR_RNDN);
    mpfr_sin_cos(s.get(), c.get(), a.get(), MPFR_RNDN);
    expectdd(s.get(), e.sinhi, e.sinlo, "sin j/64, j =", j);
    expectdd(c.get(), e.coshi, e.coslo, "cos j/64, j =", j);
  }
  for (unsigned n = 0; n < crcosdetail::invfact.size(); ++n) {
    mpfr_fac_ui(a.get(), n, MPFR_RNDN);
    mpfr_ui_div(a.get(), 1, a.get(), MPFR_RNDN);
    expectdd(a.get(), crcosdetail::invfact[n][0], crcosdetail::invfact[n][1],
             "1/n!, n =", static_cast<int>(n));
  }

  // π/2 in parts: the first three of at most 50 significant bits, the sum
  // within 2^-200.
  mpfr_const_pi(a.get(), MPFR_RNDN);
  mpfr_div_2ui(a.get(), a.get(), 1, MPFR_RNDN);
  for (int i = 0; i < 4; ++i) {
    const double p = crcosdetail::halfpi[static_cast<std::size_t>(i)];
    if (i < 3) {
      int e = 0;
      const double m = std::ldexp(std::frexp(p, &e), 50);
      EXPECT_EQ(m, std::trunc(m)) << "part " << i << " has more than 50 bits";
    }
    mpfr_sub_d(a.get(), a.get(), p, MPFR_RNDN);
  }
  EXPECT_LT(std::fabs(mpfr_get_d(a.get(), MPFR_RNDN)), 0x1p-200);

  // π/2 in fixed point: floor(π/2·2^256), 32-bit limbs from the least significant.
  mpfr_const_pi(a.get(), MPFR_RNDN);
  mpfr_mul_2si(a.get(), a.get(), 255, MPFR_RNDN);
  mpfr_floor(a.get(), a.get());
  for (std::size_t i = 0; i < crcosdetail::halfpifixed.size(); ++i) {
    mpfr_fmod_ui(s.get(), a.get(), 1ul << 32, MPFR_RNDN);
    EXPECT_EQ(crcosdetail::halfpifixed[i], mpfr_get_ui(s.get(), MPFR_RNDN)) << "limb " << i;
    mpfr_sub(a.get(), a.get(), s.get(), MPFR_RNDN);
    mpfr_div_2ui(a.get(), a.get(), 32, MPFR_RNDN);
  }
}

TEST(ringprofile, usesTheCorrectlyRoundedCosine) {
  // Across whole rings of each strength, the profile is (cos x + 1)·0.5 with
  // cos x correctly rounded, u and x computed as the profile computes them.
  // A library cosine misses here: one ulp off in a few arguments in a
  // thousand, which the profile keeps where cos x is below -0.5.
  struct ring {
    float r, v;
  };
  const ring rings[] = {{50.0f, 35.0f}, {120.25f, 65.0f}, {300.5f, 85.0f}, {12.75f, 99.5f}};
  int wrong = 0;
  int checked = 0;
  for (const ring& g : rings) {
    const double half = (100.0 - g.v) * 0.5;
    const float lo = static_cast<float>(g.r - half);
    const float hi = static_cast<float>(g.r + half);
    // About 60,000 distances a ring, evenly spread over its floats.
    const std::uint32_t first = std::bit_cast<std::uint32_t>(lo);
    const std::uint32_t last = std::bit_cast<std::uint32_t>(hi);
    const std::uint32_t stride = std::max<std::uint32_t>(1, (last - first) / 60'000);
    for (std::uint32_t b = first; b < last; b += stride) {
      const float dist = floatofbits(b);
      const float u =
          static_cast<float>((static_cast<double>(dist) - lo) / (static_cast<double>(hi) - lo));
      if (u < 0.0f || u >= 1.0f) continue;
      ++checked;
      const double want = (mpfrcos(ringarg(u)) + 1.0) * 0.5;
      const double got = ringprofile(g.r, g.v, dist);
      if (bitsof(got) != bitsof(want) && wrong++ < 10)
        ADD_FAILURE() << std::hexfloat << "r " << g.r << " v " << g.v << " dist " << dist << ": "
                      << got << ", want " << want;
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << checked;
  EXPECT_GT(checked, 100'000);
}

}  // namespace
