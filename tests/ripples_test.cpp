#include "demo/ripples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "demo/scene.h"
#include "headless/scriptedservices.h"
#include "testsupport.h"

namespace {

using platform::scriptedservices;
using platform::scriptframe;
namespace vk = platform::vk;

class ripplestest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::resetdemo(); }
  void TearDown() override { platform::use(nullptr); }

  // Runs ripplesupdate once per frame of `frames`.
  void run(const std::vector<scriptframe>& frames) {
    scriptedservices s(frames);
    platform::use(&s);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      s.pump();
      ripplesupdate();
    }
    platform::use(nullptr);
  }

  static scriptframe at(std::uint32_t clock, std::int32_t x = 160, std::int32_t y = 120) {
    scriptframe f;
    f.clock = clock;
    f.x = x;
    f.y = y;
    return f;
  }
};

TEST_F(ripplestest, cursorMapsOntoTheWaterUnclamped) {
  struct row {
    std::int32_t x, y;
    float tx, tz;
  };
  const row rows[] = {
      {160, 120, 0.0f, 150.0f},
      {0, 0, -25.0f, 250.0f},
      {319, 239, 24.84375f, 50.833332f},
      {-160, 480, -50.0f, -150.0f},  // outside the picture: used as it is
      {2147483647, -2147483647 - 1, 335544288.0f, 1789569920.0f},  // no integer overflow
  };
  for (const row& r : rows) {
    run({at(0, r.x, r.y)});
    EXPECT_EQ(scenestate.target.x, r.tx) << r.x << "," << r.y;
    EXPECT_EQ(scenestate.target.z, r.tz) << r.x << "," << r.y;
  }
}

TEST_F(ripplestest, ringsGrowWithTheUnsignedElapsedTime) {
  scriptframe drop = at(5000);
  drop.hold(vk::a);
  run({drop, at(6000)});
  EXPECT_EQ(ripples.table[0].r, 14.0f);  // 0.4 * 35 units per second
  EXPECT_EQ(ripples.table[0].time, 5000u);

  // Across the clock's wrap the difference stays 1000 ms.
  testsupport::resetdemo();
  scriptframe late = at(4294966796u);
  late.hold(vk::d);
  run({late, at(500)});
  EXPECT_EQ(ripples.table[0].r, 34.0f);

  // Zero records stay at radius 0 whatever the clock says.
  for (std::size_t i = 1; i < ripplecount; ++i) EXPECT_EQ(ripples.table[i].r, 0.0f);
}

TEST_F(ripplestest, aDropTakesTheTargetAndClockAndKeepsTheOldRadius) {
  ripples.table[0] = ripple{1.0f, 2.0f, 77.0f, 65.0f, 0};
  scriptframe f = at(100, 0, 0);
  f.hold(vk::s);
  run({f});
  const ripple& r = ripples.table[0];
  EXPECT_EQ(r.v, 65.0f);
  EXPECT_EQ(r.x, -25.0f);
  EXPECT_EQ(r.z, 250.0f);
  EXPECT_EQ(r.time, 100u);
  EXPECT_EQ(r.r, 2.6f);  // grown from the old drop's time, then kept
  EXPECT_EQ(ripples.head, 1);
  EXPECT_TRUE(ripples.latch);
}

TEST_F(ripplestest, heldKeyDropsEverySecondFrame) {
  std::vector<scriptframe> frames;
  for (std::uint32_t i = 0; i < 10; ++i) frames.push_back(at(i * 10).hold(vk::s));
  scriptedservices s(frames);
  platform::use(&s);
  std::vector<int> dropframes;
  for (int frame = 1; frame <= 10; ++frame) {
    const std::int32_t before = ripples.head;
    s.pump();
    ripplesupdate();
    if (ripples.head != before) dropframes.push_back(frame);
  }
  EXPECT_EQ(dropframes, (std::vector<int>{1, 3, 5, 7, 9}));
}

TEST_F(ripplestest, sevenTapsWrapRoundTheSixRecords) {
  std::vector<scriptframe> frames;
  for (std::uint32_t i = 0; i < 7; ++i) {
    frames.push_back(at(i * 100).hold(vk::a));
    frames.push_back(at(i * 100 + 50));  // released: the latch clears
  }
  run(frames);
  EXPECT_EQ(ripples.head, 1);
  EXPECT_EQ(ripples.table[0].time, 600u);  // the seventh drop replaced the first
  EXPECT_EQ(ripples.table[1].time, 100u);
  EXPECT_EQ(ripples.table[5].time, 500u);
}

TEST_F(ripplestest, strengthFollowsKeyPriority) {
  struct row {
    std::initializer_list<int> keys;
    float v;
  };
  const row rows[] = {
      {{vk::a, vk::d}, 35.0f},
      {{vk::s, vk::d}, 65.0f},
      {{vk::d}, 85.0f},
      {{vk::a, vk::s, vk::d}, 35.0f},
  };
  for (const row& r : rows) {
    testsupport::resetdemo();
    scriptframe f = at(0);
    for (int k : r.keys) f.hold(k);
    run({f});
    EXPECT_EQ(ripples.table[0].v, r.v);
  }
}

TEST(ringprofile, bumpAcrossTheRing) {
  struct row {
    float r, v, dist;
    double expected;
  };
  const row rows[] = {
      {50.0f, 85.0f, 50.0f, 1.0},           // on the centre line
      {50.0f, 85.0f, 42.5f, 0.0},           // inner edge
      {50.0f, 85.0f, 57.5f, 0.0},           // u = 1 is outside
      {50.0f, 85.0f, 60.0f, 0.0},           // beyond
      {50.0f, 85.0f, 40.0f, 0.0},           // inside the ring
      {50.0f, 1.0f, 50.0f, 0.0},            // v <= 1 has no effect
      {0.0f, 0.0f, 0.0f, 0.0},              // a zero record
      {50.0f, 35.0f, 50.0f - 16.25f, 0.5},  // a quarter of the way across
  };
  for (const row& r : rows) {
    EXPECT_NEAR(ringprofile(r.r, r.v, r.dist), r.expected, 1e-15)
        << r.r << " " << r.v << " " << r.dist;
  }
  EXPECT_EQ(ringprofile(50.0f, NAN, 50.0f), 0.0);
  EXPECT_EQ(ringprofile(50.0f, 85.0f, NAN), 0.0);
  EXPECT_EQ(ringprofile(50.0f, 85.0f, INFINITY), 0.0);
}

TEST(ringprofile, exactValuesAcrossTheRing) {
  // Each expected value is the double nearest (cos(x) + 1) * 0.5 for the
  // double x = 2 pi u + pi, with u and the steps to it rounded as the profile
  // rounds them, and cos(x) taken to 300 bits and rounded once.
  struct row {
    float r, v, dist;
    double expected;
  };
  const row rows[] = {
      {50.0f, 85.0f, 50.0f, 0x1p+0},                // u = 0.5, the centre line
      {50.0f, 85.0f, 45.0f, 0x1.000000e82a93cp-2},  // u = 1/6 as a float
      {50.0f, 85.0f, 43.0f, 0x1.66079d7c41920p-7},  // near the inner edge
      {50.0f, 85.0f, 47.3f, 0x1.6cffdb9e3b4eep-1},
      {50.0f, 85.0f, 55.55f, 0x1.43062638d1360p-3},
      {50.0f, 85.0f, 57.4999f, 0x1.db03640000000p-32},  // just inside the outer edge
      {50.0f, 65.0f, 42.125f, 0x1.280c176e2f2c0p-1},
      {12.75f, 99.5f, 12.6f, 0x1.61c91f40a5a30p-2},  // a ring half a unit wide
      {300.5f, 36.0f, 271.25f, 0x1.28bf1897b69c0p-6},
      // u = 0.25: x is the double nearest 3 pi / 2, whose cosine is about
      // -1.8e-16, so the result is one step below 0.5. With pi cut short to
      // 3.14159 it would be 0.4999980.
      {50.0f, 35.0f, 50.0f - 16.25f, 0x1.ffffffffffffep-2},
  };
  for (const row& r : rows)
    EXPECT_EQ(ringprofile(r.r, r.v, r.dist), r.expected) << r.r << " " << r.v << " " << r.dist;
}

}  // namespace
