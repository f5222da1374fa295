// The kernels' quick cosine step (vringcos-inl.h) on every compiled SIMD
// target: every lane it settles has crcos's bits, for a few million of the
// ring profile's arguments stratified over all floats u in [0, 1) and dense
// where the step is delicate (its table steps, x near 2π where y changes
// sign, the cosine's zeros, the domain's ends, the hardest cases for the
// rounding); it settles nearly all of them; its estimate stays within its
// stated error of MPFR's cosine across its whole reach; and it settles
// nothing outside that reach. Its table is checked against MPFR digit by
// digit.
#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "demo/ringcos.h"
#include "demo/tracer_simd.h"
#include "demo/vringcos.h"

namespace {

namespace vc = vcosdetail;

// The profile's argument, computed as ringprofile computes it.
double ringarg(float u) {
  constexpr double pi = std::numbers::pi;
  return 2.0 * pi * u + pi;
}

std::uint64_t bitsof(double d) {
  return std::bit_cast<std::uint64_t>(d);
}

constexpr std::uint32_t onebits = 0x3f800000;  // 1.0f: the floats below it are [0, 1)

// The 20 hardest arguments for the rounding (bit patterns of u), as in
// ringcos_test.cpp: cos x within 3.6e-10 to about 1e-8 ulp of a midpoint.
const std::uint32_t hardest[] = {0x36dd7aee, 0x36e9835d, 0x3f35af44, 0x382822ff, 0x31cfc0b4,
                                 0x3d1c104b, 0x350c0f5a, 0x30e67b22, 0x3351dd4f, 0x3879b8bd,
                                 0x31df2989, 0x30e67b21, 0x337930df, 0x3c8db3aa, 0x3d7a02d4,
                                 0x3669e4b0, 0x3b171ba6, 0x39354a81, 0x3b3d5a59, 0x319872e7};

// The u whose x = 2π·u + π is nearest to `x`.
float unear(double x) {
  return static_cast<float>((x - std::numbers::pi) / (2.0 * std::numbers::pi));
}

// Every n-th float in [0, 1), floats around the u where the step is
// delicate, and the hardest cases with their neighbours.
std::vector<double> arguments() {
  std::vector<double> xs;
  const auto addfloats = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t b = from; b < to && b < onebits; ++b)
      xs.push_back(ringarg(std::bit_cast<float>(b)));
  };
  for (std::uint32_t b = 0; b < onebits; b += 331) xs.push_back(ringarg(std::bit_cast<float>(b)));
  // Both ends of the domain, x = 2π (y = 0), the zeros of the cosine and
  // every switch of table row, at |x - 2π| = (j + 1/2)/128.
  std::vector<float> centres = {0.0f, 0.5f, 0.25f, 0.75f, 1.0f};
  for (int j = 0; j < 403; ++j) {
    centres.push_back(unear(2.0 * std::numbers::pi + (j + 0.5) / 128.0));
    centres.push_back(unear(2.0 * std::numbers::pi - (j + 0.5) / 128.0));
  }
  for (const float c : centres) {
    if (!(c >= 0.0f && c <= 1.0f)) continue;
    const std::uint32_t b = std::bit_cast<std::uint32_t>(c);
    addfloats(b > 1000 ? b - 1000 : 0, b + 1000);
  }
  for (const std::uint32_t b : hardest) addfloats(b - 2, b + 3);
  return xs;
}

// The SIMD targets compiled in and supported here.
std::vector<std::int64_t> targets() {
  std::vector<std::int64_t> ts;
  for (const std::int64_t t : hwy::SupportedAndGeneratedTargets()) ts.push_back(t);
  return ts;
}

// Highway's emulation targets get crcos's own quick step in place of a kernel.
bool haskernel(std::int64_t t) {
  return t != HWY_EMU128 && t != HWY_SCALAR;
}

struct lanes {
  std::vector<double> hi, lo;
  std::vector<std::uint8_t> settled;
};

lanes quickstep(const std::vector<double>& xs) {
  lanes l{std::vector<double>(xs.size()), std::vector<double>(xs.size()),
          std::vector<std::uint8_t>(xs.size(), 7)};
  simdquickcos(xs.data(), xs.size(), l.hi.data(), l.lo.data(), l.settled.data());
  return l;
}

TEST(vectorquickcos, settledLanesHaveCrcosBitsOnEveryTarget) {
  const std::vector<double> xs = arguments();
  std::vector<double> want;
  for (const double x : xs) want.push_back(crcos(x));
  for (const std::int64_t t : targets()) {
    hwy::SetSupportedTargetsForTest(t);
    const lanes got = quickstep(xs);
    std::size_t settled = 0, wrong = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      ASSERT_LE(got.settled[i], 1) << hwy::TargetName(t);
      if (got.settled[i] == 0) continue;
      ++settled;
      if (bitsof(got.hi[i]) == bitsof(want[i])) continue;
      if (wrong++ < 10)
        ADD_FAILURE() << hwy::TargetName(t) << ": x = " << std::hexfloat << xs[i] << " settled at "
                      << got.hi[i] << ", crcos " << want[i];
    }
    EXPECT_EQ(wrong, 0u) << hwy::TargetName(t) << ", of " << settled << " settled";
    // The sample leans on the delicate places, and still nearly every lane
    // settles (over the whole domain, all but a few in a thousand).
    EXPECT_GT(settled, xs.size() * 98 / 100) << hwy::TargetName(t) << ", of " << xs.size();
  }
  hwy::SetSupportedTargetsForTest(0);
}

// cos x to 300 bits, minus hi + lo, as a double.
double estimateerror(double x, double hi, double lo) {
  mpfr_t mx, c;
  mpfr_init2(mx, 53);
  mpfr_init2(c, 300);
  mpfr_set_d(mx, x, MPFR_RNDN);
  mpfr_cos(c, mx, MPFR_RNDN);
  mpfr_sub_d(c, c, hi, MPFR_RNDN);
  mpfr_sub_d(c, c, lo, MPFR_RNDN);
  const double e = mpfr_get_d(c, MPFR_RNDN);
  mpfr_clears(mx, c, static_cast<mpfr_ptr>(nullptr));
  return e;
}

TEST(vectorquickcos, staysWithinItsErrorAcrossItsReach) {
  // Random doubles over the whole reach |x - 2π| <= 3.25 (beyond the
  // profile's own arguments), and profile arguments at the hardest cases and
  // around the cosine's zeros, where the estimate's bound is tightest
  // against its result.
  std::mt19937_64 gen(20240612);
  std::uniform_real_distribution<double> spread(vc::twopi[0] - vc::reach, vc::twopi[0] + vc::reach);
  std::vector<double> xs;
  for (int i = 0; i < 40000; ++i) xs.push_back(spread(gen));
  for (const std::uint32_t b : hardest) xs.push_back(ringarg(std::bit_cast<float>(b)));
  for (const float c : {0.0f, 0.25f, 0.5f, 0.75f}) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(c);
    for (std::uint32_t d = 0; d < 200; ++d) xs.push_back(ringarg(std::bit_cast<float>(b + d)));
    for (std::uint32_t d = 1; d < 200 && d <= b; ++d)
      xs.push_back(ringarg(std::bit_cast<float>(b - d)));
  }
  for (const std::int64_t t : targets()) {
    if (!haskernel(t)) continue;
    hwy::SetSupportedTargetsForTest(t);
    const lanes got = quickstep(xs);
    double worst = 0.0;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const double e = std::fabs(estimateerror(xs[i], got.hi[i], got.lo[i]));
      worst = std::max(worst, e);
      // Within err, and a double-word: hi is hi + lo rounded.
      if (e <= vc::err && bitsof(got.hi[i] + got.lo[i]) == bitsof(got.hi[i])) continue;
      if (wrong++ < 10)
        ADD_FAILURE() << hwy::TargetName(t) << ": x = " << std::hexfloat << xs[i] << " hi "
                      << got.hi[i] << " lo " << got.lo[i] << ", off by " << e;
    }
    EXPECT_EQ(wrong, 0u) << hwy::TargetName(t) << ", of " << xs.size();
    std::printf("%s: largest error %a (err %a)\n", hwy::TargetName(t), worst, vc::err);
  }
  hwy::SetSupportedTargetsForTest(0);
}

TEST(vectorquickcos, leavesTheHardestCasesToTheLaterSteps) {
  // cos x lies within 1e-8 ulp of a rounding midpoint there: no estimate with
  // the step's error may claim to settle them.
  std::vector<double> xs;
  for (const std::uint32_t b : hardest) xs.push_back(ringarg(std::bit_cast<float>(b)));
  for (const std::int64_t t : targets()) {
    hwy::SetSupportedTargetsForTest(t);
    const lanes got = quickstep(xs);
    for (std::size_t i = 0; i < xs.size(); ++i)
      EXPECT_EQ(got.settled[i], 0) << hwy::TargetName(t) << ": x = " << std::hexfloat << xs[i];
  }
  hwy::SetSupportedTargetsForTest(0);
}

TEST(vectorquickcos, settlesNothingOutsideItsReach) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // C1 - 3.25 is a double: the reach's lower edge exactly.
  const double low = vc::twopi[0] - vc::reach;
  const double high = vc::twopi[0] + vc::reach;
  // Beyond crcos's range (every target), and beyond the kernels' reach
  // (|x - 2π| > 3.25) but inside that range; in-reach lanes between them keep
  // their results.
  const std::vector<double> outside = {nan, -inf, inf,    2.999, 1e300, -4.0, 10.001,
                                       0.0, -0.0, 1e-310, -nan,  -7.0,  1e18, 20.0};
  const std::vector<double> beyondreach = {3.0,           std::nextafter(low, 0.0), 3.02, 9.6, 10.0,
                                           high + 0x1p-40};
  const std::vector<double> inside = {4.0,
                                      5.0,
                                      9.0,
                                      3.5,
                                      low,
                                      high - 0x1p-40,
                                      vc::twopi[0],
                                      std::nextafter(vc::twopi[0], 0.0),
                                      std::nextafter(vc::twopi[0], inf)};
  std::vector<double> xs;
  for (std::size_t i = 0; i < 16; ++i) {
    xs.push_back(outside[i % outside.size()]);
    xs.push_back(beyondreach[i % beyondreach.size()]);
    xs.push_back(inside[i % inside.size()]);
  }
  for (const std::int64_t t : targets()) {
    hwy::SetSupportedTargetsForTest(t);
    const lanes got = quickstep(xs);
    std::size_t settledinside = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const std::string what = std::string(hwy::TargetName(t)) + ": x = " + std::to_string(xs[i]);
      if (i % 3 == 0 || (i % 3 == 1 && haskernel(t))) {
        EXPECT_EQ(got.settled[i], 0) << what;
      } else if (got.settled[i] == 1) {
        EXPECT_EQ(bitsof(got.hi[i]), bitsof(crcos(xs[i]))) << what;
        settledinside += i % 3 == 2;
      } else {
        EXPECT_EQ(got.settled[i], 0) << what;
      }
    }
    EXPECT_GE(settledinside, 14u) << hwy::TargetName(t);
  }
  hwy::SetSupportedTargetsForTest(0);
}

TEST(vectorquickcos, constantsAreWhatMpfrSays) {
  mpfr_t a, s, c, t, head;
  mpfr_inits2(400, a, s, c, t, static_cast<mpfr_ptr>(nullptr));
  mpfr_init2(head, 10);
  const auto nearest = [&](mpfr_ptr v) { return bitsof(mpfr_get_d(v, MPFR_RNDN)); };
  for (int j = 0; j < vc::tablesize; ++j) {
    const vc::entry& e = vc::table[static_cast<std::size_t>(j)];
    mpfr_set_si_2exp(a, j, -7, MPFR_RNDN);
    mpfr_sin_cos(s, c, a, MPFR_RNDN);
    EXPECT_EQ(bitsof(e.coshi), nearest(c)) << "cos, j = " << j;
    mpfr_sub_d(t, c, e.coshi, MPFR_RNDN);
    EXPECT_EQ(bitsof(e.coslo), nearest(t)) << "cos, j = " << j;
    mpfr_set(head, s, MPFR_RNDN);
    EXPECT_EQ(bitsof(e.sinhead), nearest(head)) << "sin, j = " << j;
    mpfr_sub_d(t, s, e.sinhead, MPFR_RNDN);
    EXPECT_EQ(bitsof(e.sintail), nearest(t)) << "sin, j = " << j;
  }
  // 2π in three parts, each the nearest double to what is left.
  mpfr_const_pi(t, MPFR_RNDN);
  mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
  for (std::size_t i = 0; i < vc::twopi.size(); ++i) {
    EXPECT_EQ(bitsof(vc::twopi[i]), nearest(t)) << "part " << i;
    mpfr_sub_d(t, t, vc::twopi[i], MPFR_RNDN);
  }
  EXPECT_LT(std::fabs(mpfr_get_d(t, MPFR_RNDN)), 0x1p-150);
  // The table reaches the step's reach.
  EXPECT_EQ(vc::tablesize, static_cast<int>(vc::reach * vc::steps) + 1);
  mpfr_clears(a, s, c, t, head, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace
