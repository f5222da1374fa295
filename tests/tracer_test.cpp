#include "demo/tracer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "demo/ripples.h"
#include "demo/scene.h"
#include "demo/texture.h"
#include "testsupport.h"

namespace {

constexpr color4 blue{0.0f, 0.0f, 1.0f};
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A picture whose texel (x, y) is (x, y, 7) / 255, so a sample names its texel.
void makepicture(std::uint32_t width, std::uint32_t height) {
  texture.width = width;
  texture.height = height;
  texture.texels.assign(std::size_t{width} * height + 10, color4{});
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      texture.texels[std::size_t{y} * width + x] =
          texelof(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7);
}

color4 texel(std::uint32_t x, std::uint32_t y) {
  return texture.texels[std::size_t{y} * texture.width + x];
}

// A water pixel: 0.8 of the mirrored colour plus 0.19999999 of the marker.
color4 water(const color4& m, float markerblue = 0.0f) {
  const double reflect = 0.8f, weight = 0.19999999f;
  return color4(static_cast<float>(m.r * reflect), static_cast<float>(m.g * reflect),
                static_cast<float>(m.b * reflect + markerblue * weight));
}

class tracertest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::resetdemo();
    scenestate.eye = {0.0f, 30.0f, 0.0f};
    scenestate.target = {20.0f, 200.0f};  // far from the rays below
    makepicture(256, 256);
  }
};

TEST_F(tracertest, pixelColours) {
  struct row {
    const char* what;
    vec3 d;
    color4 expected;
  };
  const row rows[] = {
      {"mirrored at (0,0,60) to wall height 470: row 21", {0.0f, -0.5f, 1.0f}, water(texel(0, 21))},
      {"rising ray above the picture", {0.0f, 0.5f, 1.0f}, blue},
      {"rising ray onto the picture at height 480", {0.0f, 0.45f, 1.0f}, texel(0, 16)},
      {"rising ray at height 3 * height", {0.0f, 0.738f, 1.0f}, blue},
      {"water beyond the wall: read directly at height 15", {0.0f, -0.015f, 1.0f}, texel(0, 248)},
      {"meets the water exactly at z = 1000: height 0 is blue",
       {0.0f, -0.0234375f, 0.78125f},
       blue},
      {"level ray (+0) reads height 30", {0.0f, 0.0f, 1.0f}, texel(0, 256 - 15)},
      {"level ray (-0) reads height 30", {0.0f, -0.0f, 1.0f}, texel(0, 256 - 15)},
      {"not a number: texel (0, 0) unmixed", {nan, nan, nan}, texel(0, 0)},
      {"straight down with the target under the eye", {0.0f, -1.0f, 0.0f}, water(texel(0, 0))},
  };
  for (const row& r : rows) EXPECT_EQ(trace(r.d), r.expected) << r.what;
}

TEST_F(tracertest, straightDownCameraHitsTheMarkerBandAndTexelZero) {
  scenestate.target = {0.0f, 0.0f};
  for (const vec3& d :
       {vec3{0.0f, -1.0f, 0.0f}, vec3{0.1f, -1.0f, -0.0f}, vec3{-0.2f, -0.9f, 0.0f}})
    EXPECT_EQ(trace(d), water(texel(0, 0), 1.0f)) << d.x;
}

TEST_F(tracertest, ringOnTheWaterPointHalvesTheClimb) {
  // A ring whose centre line passes through the water point (0, 0, 60):
  // g = 1, ny halves, and the wall is read at height 235 instead of 470.
  ripples.table[3] = ripple{0.0f, 0.0f, 60.0f, 85.0f, 0};
  EXPECT_EQ(trace({0.0f, -0.5f, 1.0f}), water(texel(0, 138)));
  // The same record with v <= 1 has no effect.
  ripples.table[3].v = 1.0f;
  EXPECT_EQ(trace({0.0f, -0.5f, 1.0f}), water(texel(0, 21)));
}

TEST_F(tracertest, crossMarkerBandsAreStrict) {
  const vec3 d{0.0f, -0.5f, 1.0f};  // water point (0, 0, 60)
  struct row {
    float tx, tz;
    bool marked;
  };
  const row rows[] = {
      {0.0f, 60.0f, true},                           // on the target
      {0.49f, 300.0f, true},                         // inside the x strip, far in z
      {0.5f, 300.0f, false},                         // strip edge is outside
      {-0.5f, 300.0f, false}, {30.0f, 61.9f, true},  // inside the z strip, far in x
      {30.0f, 62.0f, false},  {30.0f, 58.0f, false},
  };
  for (const row& r : rows) {
    scenestate.target = {r.tx, r.tz};
    EXPECT_EQ(trace(d), water(texel(0, 21), r.marked ? 1.0f : 0.0f)) << r.tx << "," << r.tz;
  }
}

TEST_F(tracertest, everyColourCarriesWOne) {
  for (const vec3& d : {vec3{0.1f, -0.3f, 1.0f}, vec3{0.0f, 0.9f, 1.0f}, vec3{nan, 0.0f, 1.0f}})
    EXPECT_EQ(trace(d).w, 1);
}

TEST_F(tracertest, emptyTextureIsBlueEverywhere) {
  freetexture(texture);
  EXPECT_EQ(wallsample(0.0f, 10.0f), blue);
  EXPECT_EQ(wallsample(nan, nan), blue);
  EXPECT_EQ(trace({0.0f, -0.5f, 1.0f}), water(blue));
  EXPECT_EQ(trace({0.0f, 0.5f, 1.0f}), blue);
}

TEST_F(tracertest, wallSampling) {
  makepicture(320, 100);
  struct row {
    float qx, qy;
    color4 expected;
  };
  const row rows[] = {
      {-1.5f, 100.0f, texel(255, 50)},  // (2^32 - 1) mod 320, not 319
      {-0.9f, 100.0f, texel(0, 50)},    // truncation toward zero: column 0 spans -1 < x < 1
      {0.9f, 100.0f, texel(0, 50)},
      {319.5f, 100.0f, texel(319, 50)},
      {320.0f, 100.0f, texel(0, 50)},  // repeats every width units
      {5.0f, 0.0f, blue},              // height 0: row = height
      {5.0f, -3.0f, blue},
      {5.0f, 1.0f, texel(5, 99)},
      {5.0f, 200.0f, texel(5, 0)},  // the top row
      {5.0f, 201.9f, texel(5, 0)},  // up to 2 * height + 2 the top row repeats
      {5.0f, 202.0f, blue},
      {inf, 100.0f, texel(0, 50)},  // beyond 64 bits: low 32 bits 0
      {nan, nan, texel(0, 0)},
  };
  for (const row& r : rows) EXPECT_EQ(wallsample(r.qx, r.qy), r.expected) << r.qx << "," << r.qy;
}

TEST(truncatelow32, lowBitsOfTheTruncatedValue) {
  struct row {
    double x;
    std::uint32_t expected;
  };
  const row rows[] = {
      {0.0, 0u},
      {-0.9, 0u},
      {2.99, 2u},
      {-1.0, 0xFFFFFFFFu},
      {-1.5, 0xFFFFFFFFu},
      {4294967296.0 + 7.5, 7u},
      {-4294967296.0 * 3 - 2, 0xFFFFFFFEu},
      {9223372036854774784.0, 0xFFFFFC00u},  // largest double below 2^63
      {-9223372036854775808.0, 0u},          // -2^63 itself is representable
      {9223372036854775808.0, 0u},           // 2^63 is not
      {1e300, 0u},
      {-1e300, 0u},
      {std::numeric_limits<double>::infinity(), 0u},
      {-std::numeric_limits<double>::infinity(), 0u},
      {std::numeric_limits<double>::quiet_NaN(), 0u},
  };
  for (const row& r : rows) EXPECT_EQ(truncatelow32(r.x), r.expected) << r.x;
}

}  // namespace
