/*
 * Tests viewupdate: the forward vector it aims from the eye at a water target, the not-a-number
 * result when both are still zero, and the step chosen by held digit keys. The fixture resets the
 * demo state before each test and detaches the scripted services after it, so that no test sees
 * another's input.
 */
#include "demo/scene.h"

#include <gtest/gtest.h>

#include <cmath>

#include "headless/scriptedservices.h"
#include "testsupport.h"

namespace {

using platform::scriptedservices;
using platform::scriptframe;

class viewupdatetest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::resetdemo(); }
  void TearDown() override { platform::use(nullptr); }

  // Runs viewupdate once with `keys` held.
  void runwith(std::initializer_list<int> keys) {
    scriptframe f;
    for (int k : keys) f.hold(k);
    // One scripted frame holding the given keys; pump makes them readable before viewupdate looks
    // at them.
    scriptedservices s({f});
    platform::use(&s);
    s.pump();
    viewupdate();
    platform::use(nullptr);
  }
};

TEST_F(viewupdatetest, aimsAtTheTargetFromTheEye) {
  struct row {
    float tx, tz;
    vec3 expected;
  };
  // Targets lie on the water at height 0: from eye (0, 30, 0), target (0, 30) gives direction (0,
  // -30, 30), which normalises to (0, -0.7071, 0.7071).
  const row rows[] = {
      {0.0f, 0.0f, {0.0f, -1.0f, 0.0f}},                                // straight down
      {0.0f, 30.0f, {0.0f, -0.70710677f, 0.70710677f}},                 // 45 degrees ahead
      {-25.0f, 250.0f, {-0.0988018811f, -0.118562259f, 0.988018811f}},  // cursor at (0, 0)
  };
  for (const row& r : rows) {
    scenestate.eye = {0.0f, 30.0f, 0.0f};
    scenestate.target = {r.tx, r.tz};
    runwith({});
    const vec3& f = scenestate.view.forward;
    // Exact comparisons: each expected component must match to the bit.
    EXPECT_EQ(f.x, r.expected.x) << r.tx << "," << r.tz;
    EXPECT_EQ(f.y, r.expected.y) << r.tx << "," << r.tz;
    EXPECT_EQ(f.z, r.expected.z) << r.tx << "," << r.tz;
  }
  // right and up are never touched.
  EXPECT_EQ(scenestate.view.right.x, 1.0f);
  EXPECT_EQ(scenestate.view.up.y, 1.0f);
}

TEST_F(viewupdatetest, firstFrameIsNotANumber) {
  // A zero-length direction normalises as 0/0, so every component is not a number.
  runwith({});  // eye and target both still zero
  const vec3& f = scenestate.view.forward;
  EXPECT_TRUE(std::isnan(f.x));
  EXPECT_TRUE(std::isnan(f.y));
  EXPECT_TRUE(std::isnan(f.z));
}

TEST_F(viewupdatetest, lowestHeldDigitSetsTheStepAndReleaseKeepsIt) {
  EXPECT_EQ(scenestate.step, 1u);
  // Both 7 and 3 are held; the lower one wins.
  runwith({platform::vk::digit0 + 7, platform::vk::digit0 + 3});
  EXPECT_EQ(scenestate.step, 3u);
  runwith({});
  EXPECT_EQ(scenestate.step, 3u);
  runwith({platform::vk::digit0 + 9});
  EXPECT_EQ(scenestate.step, 9u);
  runwith({platform::vk::digit0});  // 0 is not an interlace key
  EXPECT_EQ(scenestate.step, 9u);
}

}  // namespace
