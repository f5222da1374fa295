// The vector kernels' cosine estimate (cosestimate.h) on every compiled SIMD
// target: the same bits as cosestimate::scalar, and within 2^-40 of crcos's
// cosine of the ring profile's argument, for a stratified sample of floats u
// in [0, 1) and the places where the estimate is delicate (the domain's ends,
// the switches of its reduction at 1/4, 1/2 and 3/4, the smallest floats,
// crcos's hardest cases); within 2^-40 of MPFR's cosine on a few thousand of
// them; and its coefficients against MPFR's Taylor series.
// pellum-coscheck --vector runs the first two checks on every float u.
#include "demo/cosestimate.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "demo/ringcos.h"
#include "demo/tracer_simd.h"

namespace {

// What the estimate must stay within: cosestimate.h proves below 2^-40.5.
constexpr double limit = 0x1p-40;

// The profile's argument, computed as ringprofile computes it.
double ringarg(float u) {
  constexpr double pi = std::numbers::pi;
  return 2.0 * pi * u + pi;
}

std::uint64_t bitsof(double d) {
  return std::bit_cast<std::uint64_t>(d);
}

constexpr std::uint32_t onebits = 0x3f800000;  // 1.0f: the floats below it are [0, 1)

// The 20 hardest arguments for crcos's rounding (bit patterns of u), as in
// ringcos_test.cpp.
const std::uint32_t hardest[] = {0x36dd7aee, 0x36e9835d, 0x3f35af44, 0x382822ff, 0x31cfc0b4,
                                 0x3d1c104b, 0x350c0f5a, 0x30e67b22, 0x3351dd4f, 0x3879b8bd,
                                 0x31df2989, 0x30e67b21, 0x337930df, 0x3c8db3aa, 0x3d7a02d4,
                                 0x3669e4b0, 0x3b171ba6, 0x39354a81, 0x3b3d5a59, 0x319872e7};

// The floats with bit patterns [from, to), clipped to [0, 1), as doubles.
void addfloats(std::vector<double>& us, std::int64_t from, std::int64_t to) {
  for (std::int64_t b = std::max<std::int64_t>(from, 0); b < to && b < onebits; ++b)
    us.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(b)));
}

// Where the estimate is delicate: u = 0 and the smallest floats (u - 0.5
// rounds there), 2^-k and its neighbours for every k (binade edges), 1/4,
// 1/2 and 3/4 (the reduction switches between b = a and b = 1/2 - a, and
// between +P and -P), the largest floats below 1, and crcos's hardest cases.
std::vector<double> delicate() {
  std::vector<double> us;
  addfloats(us, 0, 64);
  for (int k = 1; k <= 149; ++k) {
    const auto b = static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(std::ldexp(1.0f, -k)));
    addfloats(us, b - 2, b + 3);
  }
  for (const float c : {0.25f, 0.5f, 0.75f, 1.0f}) {
    const auto b = static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(c));
    addfloats(us, b - 2000, b + 2000);
  }
  for (const std::uint32_t b : hardest) addfloats(us, std::int64_t{b} - 2, std::int64_t{b} + 3);
  return us;
}

// One float from each of n equal runs of bit patterns below 1 (every binade,
// subnormals included, gets its share), and one from each of n equal slices
// of [0, 1) (an even cover of the argument).
std::vector<double> stratified(std::uint32_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<double> us;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto lo = static_cast<std::uint32_t>(std::uint64_t{onebits} * i / n);
    const auto hi = static_cast<std::uint32_t>(std::uint64_t{onebits} * (i + 1) / n);
    us.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(lo + gen() % (hi - lo))));
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const float u = static_cast<float>((i + (gen() % 4096) / 4096.0) / n);
    us.push_back(std::min(u, std::nextafter(1.0f, 0.0f)));
  }
  return us;
}

std::vector<double> sample() {
  std::vector<double> us = stratified(1 << 20, 20261213);
  const std::vector<double> more = delicate();
  us.insert(us.end(), more.begin(), more.end());
  return us;
}

// Every SIMD target compiled in and supported here (Highway's emulation
// targets, where compiled, run the scalar code).
std::vector<std::int64_t> targets() {
  std::vector<std::int64_t> ts;
  for (const std::int64_t t : hwy::SupportedAndGeneratedTargets()) ts.push_back(t);
  return ts;
}

// The estimates of us on the target t.
std::vector<double> estimates(std::int64_t t, const std::vector<double>& us) {
  hwy::SetSupportedTargetsForTest(t);
  std::vector<double> c(us.size());
  simdcosestimate(us.data(), us.size(), c.data());
  hwy::SetSupportedTargetsForTest(0);
  return c;
}

std::string describe(double u) {
  char s[96];
  std::snprintf(s, sizeof s, "u = %a (bits 0x%08x)", u,
                std::bit_cast<std::uint32_t>(static_cast<float>(u)));
  return s;
}

TEST(cosestimate, vectorHasTheScalarBitsOnEveryTarget) {
  const std::vector<double> us = sample();
  std::vector<double> want;
  for (const double u : us) want.push_back(cosestimate::scalar(u));
  for (const std::int64_t t : targets()) {
    SCOPED_TRACE(hwy::TargetName(t));
    const std::vector<double> got = estimates(t, us);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < us.size(); ++i) {
      if (bitsof(got[i]) == bitsof(want[i])) continue;
      if (wrong++ < 10)
        ADD_FAILURE() << describe(us[i]) << ": vector " << std::hexfloat << got[i] << ", scalar "
                      << want[i];
    }
    EXPECT_EQ(wrong, 0u) << "of " << us.size();
    // Spans of every length up to a few vectors: the last, partial vector
    // is right too, and nothing past the span is written.
    hwy::SetSupportedTargetsForTest(t);
    for (std::size_t n = 1; n <= 24; ++n) {
      std::vector<double> c(n + 1, 7.0);
      simdcosestimate(us.data() + 1000, n, c.data());
      for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(bitsof(c[i]), bitsof(want[1000 + i])) << "span " << n << ", lane " << i;
      EXPECT_EQ(c[n], 7.0) << "span " << n;
    }
    hwy::SetSupportedTargetsForTest(0);
  }
}

TEST(cosestimate, staysWithin2pow40OfCrcosOnEveryTarget) {
  const std::vector<double> us = sample();
  std::vector<double> exact;
  for (const double u : us) exact.push_back(crcos(ringarg(static_cast<float>(u))));
  std::vector<double> scalar;
  for (const double u : us) scalar.push_back(cosestimate::scalar(u));
  const auto check = [&](const char* what, const std::vector<double>& got) {
    SCOPED_TRACE(what);
    std::size_t wrong = 0;
    double worst = 0.0;
    for (std::size_t i = 0; i < us.size(); ++i) {
      const double e = std::fabs(got[i] - exact[i]);
      if (e <= limit) {
        worst = std::max(worst, e);
        continue;
      }
      if (wrong++ < 10)
        ADD_FAILURE() << describe(us[i]) << ": estimate " << std::hexfloat << got[i] << ", crcos "
                      << exact[i] << ", off by " << e;
    }
    EXPECT_EQ(wrong, 0u) << "of " << us.size();
    std::printf("%s: largest |estimate - crcos| %a\n", what, worst);
  };
  check("scalar", scalar);
  for (const std::int64_t t : targets()) check(hwy::TargetName(t), estimates(t, us));
}

// cos x - c at 256 bits, rounded to a double.
double cosminus(double x, double c) {
  mpfr_t mx, y;
  mpfr_init2(mx, 53);
  mpfr_init2(y, 256);
  mpfr_set_d(mx, x, MPFR_RNDN);
  mpfr_cos(y, mx, MPFR_RNDN);
  mpfr_sub_d(y, y, c, MPFR_RNDN);
  const double e = mpfr_get_d(y, MPFR_RNDN);
  mpfr_clears(mx, y, static_cast<mpfr_ptr>(nullptr));
  return e;
}

TEST(cosestimate, staysWithin2pow40OfMpfrsCosineOnEveryTarget) {
  // crcos is not taken on trust here: a few thousand u spread evenly over
  // [0, 1) and over the bit patterns, and the delicate places' centres.
  std::vector<double> us = stratified(2000, 20261214);
  for (const float c : {0.0f, 0x1p-149f, 0x1p-60f, 0x1p-30f, 0.25f, 0.5f, 0.75f}) {
    const auto b = static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(c));
    addfloats(us, b - 50, b + 50);
  }
  addfloats(us, onebits - 50, onebits);
  for (const std::uint32_t b : hardest) us.push_back(std::bit_cast<float>(b));
  for (const std::int64_t t : targets()) {
    SCOPED_TRACE(hwy::TargetName(t));
    const std::vector<double> got = estimates(t, us);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < us.size(); ++i) {
      const double e = std::fabs(cosminus(ringarg(static_cast<float>(us[i])), got[i]));
      if (e <= limit) continue;
      if (wrong++ < 10)
        ADD_FAILURE() << describe(us[i]) << ": estimate " << std::hexfloat << got[i] << ", off by "
                      << e;
    }
    EXPECT_EQ(wrong, 0u) << "of " << us.size();
  }
}

TEST(cosestimate, coefficientsAreTheTaylorSeriesOfCos2PiB) {
  // cos(2π·b) = sum over k of (-1)^k (2π)^(2k) / (2k)! · (b²)^k.
  mpfr_t twopi2k, fact, c;
  mpfr_inits2(256, twopi2k, fact, c, static_cast<mpfr_ptr>(nullptr));
  mpfr_t square;
  mpfr_init2(square, 256);
  mpfr_const_pi(square, MPFR_RNDN);
  mpfr_mul_2ui(square, square, 1, MPFR_RNDN);
  mpfr_sqr(square, square, MPFR_RNDN);  // (2π)²
  mpfr_set_ui(twopi2k, 1, MPFR_RNDN);
  for (int k = 0; k < cosestimate::terms; ++k) {
    if (k > 0) mpfr_mul(twopi2k, twopi2k, square, MPFR_RNDN);
    mpfr_fac_ui(fact, static_cast<unsigned long>(2 * k), MPFR_RNDN);
    mpfr_div(c, twopi2k, fact, MPFR_RNDN);
    if (k % 2 == 1) mpfr_neg(c, c, MPFR_RNDN);
    const double want = mpfr_get_d(c, MPFR_RNDN);
    // (coefficient - c) / c
    mpfr_sub_d(c, c, cosestimate::coefficients[static_cast<std::size_t>(k)], MPFR_RNDN);
    const double relative = std::fabs(mpfr_get_d(c, MPFR_RNDN) / want);
    EXPECT_LE(relative, 0x1p-49) << "k = " << k << ": " << std::hexfloat
                                 << cosestimate::coefficients[static_cast<std::size_t>(k)]
                                 << ", MPFR " << want;
  }
  mpfr_clears(twopi2k, fact, c, square, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace
