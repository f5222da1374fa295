// The kernels' copy of crcos's quick step against the scalar one, lane by
// lane on every compiled SIMD target: the same hi bits and the same verdict
// of the rounding test for a few million of the ring profile's arguments,
// stratified over all floats u in [0, 1) and dense where the step is
// delicate (near the cosine's zeros and ones, at the quadrant and table
// boundaries, at the hardest cases for the rounding); and every lane, settled
// by the step or finished by crcos's later steps, is crcos's result.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "demo/ringcos.h"
#include "demo/tracer_simd.h"

namespace {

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
// ringcos_test.cpp.
const std::uint32_t hardest[] = {0x36dd7aee, 0x36e9835d, 0x3f35af44, 0x382822ff, 0x31cfc0b4,
                                 0x3d1c104b, 0x350c0f5a, 0x30e67b22, 0x3351dd4f, 0x3879b8bd,
                                 0x31df2989, 0x30e67b21, 0x337930df, 0x3c8db3aa, 0x3d7a02d4,
                                 0x3669e4b0, 0x3b171ba6, 0x39354a81, 0x3b3d5a59, 0x319872e7};

// Every n-th float in [0, 1), floats around the u where the step is
// delicate, and the hardest cases with their neighbours.
std::vector<double> arguments() {
  std::vector<double> xs;
  const auto addfloats = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t b = from; b < to && b < onebits; ++b)
      xs.push_back(ringarg(std::bit_cast<float>(b)));
  };
  for (std::uint32_t b = 0; b < onebits; b += 331) xs.push_back(ringarg(std::bit_cast<float>(b)));
  // u near the quadrant boundaries (x = kπ/2 ± π/4), the zeros of the cosine
  // (u = 1/4, 3/4), its extremes (u = 0, 1/2, just below 1) and the table's
  // steps j/64 around each quadrant's centre.
  std::vector<double> centres = {0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0};
  for (int q = 0; q <= 4; ++q)
    for (int j = -50; j <= 50; ++j) {
      const double x = q * std::numbers::pi / 2 + std::numbers::pi + (j + 0.5) / 64.0;
      centres.push_back((x - std::numbers::pi) / (2.0 * std::numbers::pi));
    }
  for (const double c : centres) {
    if (c < 0.0 || c > 1.0) continue;
    const std::uint32_t b = std::bit_cast<std::uint32_t>(static_cast<float>(c));
    addfloats(b > 3000 ? b - 3000 : 0, b + 3000);
  }
  for (const std::uint32_t b : hardest) addfloats(b - 2, b + 3);
  return xs;
}

// The scalar quick step's hi and verdict for each argument.
struct scalarstep {
  std::vector<double> hi;
  std::vector<std::uint8_t> settled;
};

scalarstep scalarquick(const std::vector<double>& xs) {
  scalarstep s;
  for (const double x : xs) {
    const crcosdetail::estimate e = crcosdetail::quickcos(x);
    s.hi.push_back(e.hi);
    s.settled.push_back(crcosdetail::roundable(e.hi, e.lo, e.err) ? 1 : 0);
  }
  return s;
}

// The SIMD targets compiled in and supported here.
std::vector<std::int64_t> targets() {
  std::vector<std::int64_t> ts;
  for (const std::int64_t t : hwy::SupportedAndGeneratedTargets()) ts.push_back(t);
  return ts;
}

TEST(vectorquickcos, givesTheScalarStepsBitsOnEveryTarget) {
  const std::vector<double> xs = arguments();
  const scalarstep want = scalarquick(xs);
  std::size_t settled = 0;
  for (const std::uint8_t s : want.settled) settled += s;
  // Both outcomes of the rounding test are well represented.
  ASSERT_GT(settled, xs.size() * 9 / 10);
  ASSERT_GT(xs.size() - settled, 1000u);

  std::vector<double> hi(xs.size());
  std::vector<std::uint8_t> got(xs.size());
  for (const std::int64_t t : targets()) {
    hwy::SetSupportedTargetsForTest(t);
    simdquickcos(xs.data(), xs.size(), hi.data(), got.data());
    int reported = 0;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const bool same = bitsof(hi[i]) == bitsof(want.hi[i]) && got[i] == want.settled[i];
      // What the kernels make of the lane: hi where settled, else crcos's
      // later steps.
      const double value = got[i] != 0 ? hi[i] : crcosdetail::slowcos(xs[i]);
      const bool exact = bitsof(value) == bitsof(crcos(xs[i]));
      if (same && exact) continue;
      ++wrong;
      if (reported++ < 10)
        ADD_FAILURE() << hwy::TargetName(t) << ": x = " << std::hexfloat << xs[i] << " vector "
                      << hi[i] << " settled " << int{got[i]} << ", scalar " << want.hi[i]
                      << " settled " << int{want.settled[i]} << ", crcos " << crcos(xs[i]);
    }
    EXPECT_EQ(wrong, 0u) << hwy::TargetName(t) << ", of " << xs.size();
  }
  hwy::SetSupportedTargetsForTest(0);
}

TEST(vectorquickcos, settlesNothingOutsideItsRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // In-range lanes between the others keep their results.
  const std::vector<double> xs = {nan, 4.0,  -inf,   inf, 2.999, 1e300, -4.0, 10.001,
                                  0.0, -0.0, 1e-310, 5.0, nan,   9.0,   -nan, 3.5};
  for (const std::int64_t t : targets()) {
    hwy::SetSupportedTargetsForTest(t);
    std::vector<double> hi(xs.size());
    std::vector<std::uint8_t> got(xs.size(), 7);
    simdquickcos(xs.data(), xs.size(), hi.data(), got.data());
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const bool inrange = xs[i] >= crcosdetail::rangelo && xs[i] <= crcosdetail::rangehi;
      if (!inrange) {
        EXPECT_EQ(got[i], 0) << hwy::TargetName(t) << ": x = " << xs[i];
        continue;
      }
      const crcosdetail::estimate e = crcosdetail::quickcos(xs[i]);
      EXPECT_EQ(bitsof(hi[i]), bitsof(e.hi)) << hwy::TargetName(t) << ": x = " << xs[i];
      EXPECT_EQ(got[i], crcosdetail::roundable(e.hi, e.lo, e.err) ? 1 : 0)
          << hwy::TargetName(t) << ": x = " << xs[i];
    }
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
