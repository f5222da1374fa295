#include "demo/ripples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "demo/scene.h"
#include "platform/scriptedservices.h"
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

TEST(ringprofile, usesPiAtFullDoublePrecision) {
  // u = 0.25 gives cos(1.5 pi) + 1 over 2: 0.5 only with pi to the last bit of
  // a double; a shortened constant such as 3.14159 misses by about 1e-6.
  const double g = ringprofile(50.0f, 35.0f, 50.0f - 16.25f);
  EXPECT_EQ(g, (std::cos(2.0 * 3.141592653589793 * 0.25 + 3.141592653589793) + 1.0) * 0.5);
  EXPECT_NE(g, (std::cos(2.0 * 3.14159 * 0.25 + 3.14159) + 1.0) * 0.5);
}

}  // namespace
