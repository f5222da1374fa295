/*
 * Tests which framebuffer pixels one render() call traces, given the step, frame and fullredraw
 * fields of scenestate. Each test fills the framebuffer with a marker colour and runs render(). It
 * then counts a pixel as traced when its w is 1. SetUp resets the demo and tilts the camera down
 * toward the water before each test. Pixel indices are row-major over 320 columns and 240 rows.
 */
#include "demo/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "demo/scene.h"
#include "demo/texture.h"
#include "testsupport.h"

namespace {

// A colour trace never makes (w is 0), to see which pixels a pass touched.
constexpr color4 untouched{};
// The marker copies untouched but sets r, so it can be told apart from untouched while w stays the
// same.
const color4 sentinel = [] {
  color4 c;
  c.r = 0.25f;
  return c;
}();

class rastertest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::resetdemo();
    scenestate.target = {0.0f, 150.0f};
    scenestate.view.forward = {0.0f, -0.2f, 0.98f};
  }

  // Run before render() so that every pixel left with the marker is one the pass did not write.
  static void mark() { framebuf.fill(sentinel); }
  static bool traced(std::uint32_t i) { return framebuf[i].w == 1; }
  static std::uint32_t index(std::uint32_t row, std::uint32_t col) { return row * 320 + col; }
};

TEST_F(rastertest, stepOneTracesAllButTheBottomRow) {
  scenestate.fullredraw = false;
  mark();
  render();
  // 76480 is 239 × 320, so rows 0 to 238 are traced and row 239 keeps the marker.
  for (std::uint32_t i = 0; i < screenpixels; ++i) ASSERT_EQ(traced(i), i < 76480) << "pixel " << i;
  EXPECT_EQ(framebuf[76480], sentinel);
  EXPECT_EQ(scenestate.eye.y, 30.0f);
  EXPECT_EQ(scenestate.frame, 1u);
}

TEST_F(rastertest, latticeFollowsFramePlusRowPlusColumn) {
  scenestate.fullredraw = false;
  scenestate.step = 2;
  scenestate.frame = 4;  // this pass is frame 5
  mark();
  render();
  EXPECT_FALSE(traced(index(0, 0)));  // 5 + 1 + 1 = 7, odd
  EXPECT_TRUE(traced(index(0, 1)));
  EXPECT_TRUE(traced(index(1, 0)));
  // A pixel is traced when (frame + row + 1 + col + 1) is a multiple of step. No rows from 240 −
  // step (here 238) down are traced.
  for (std::uint32_t row = 0; row < 238; ++row)
    for (std::uint32_t col = 0; col < 320; ++col)
      ASSERT_EQ(traced(index(row, col)), (5 + row + 1 + col + 1) % 2 == 0) << row << "," << col;
  for (std::uint32_t i = index(238, 0); i < screenpixels; ++i) ASSERT_FALSE(traced(i));
}

TEST_F(rastertest, eachPixelIsRefreshedOnceEveryStepFrames) {
  scenestate.fullredraw = false;
  scenestate.step = 9;
  std::vector<int> hits(screenpixels, 0);
  for (int pass = 0; pass < 9; ++pass) {
    mark();
    render();
    for (std::uint32_t i = 0; i < screenpixels; ++i) hits[i] += traced(i);
  }
  // Nine passes walk the frame through nine values, so each pixel's sum is a multiple of 9 exactly
  // once. Rows from 231 (240 − 9) on are never reached.
  for (std::uint32_t i = 0; i < screenpixels; ++i) ASSERT_EQ(hits[i], i < 320 * 231 ? 1 : 0) << i;
}

TEST_F(rastertest, firstPassTracesEveryVisitedPixelWhateverTheStep) {
  scenestate.step = 3;  // held down before the first frame
  mark();
  render();
  // 76800 − 960 is 237 rows, or 240 − 3. A full redraw traces every pixel in those rows, ignoring
  // the lattice, and then clears the flag.
  for (std::uint32_t i = 0; i < screenpixels; ++i)
    ASSERT_EQ(traced(i), i < 76800 - 960) << "pixel " << i;
  EXPECT_FALSE(scenestate.fullredraw);
}

// The step-9 pass skipped rows 231 to 238; at step 1 they come back, and row 239 stays untraced.
TEST_F(rastertest, stepNineToOneBringsBackAllButTheLastRow) {
  scenestate.step = 9;
  render();  // full redraw of rows 0..230
  framebuf.fill(untouched);
  scenestate.step = 1;
  render();
  for (std::uint32_t row = 231; row < 239; ++row) EXPECT_TRUE(traced(index(row, 17))) << row;
  EXPECT_FALSE(traced(index(239, 17)));
}

TEST_F(rastertest, aStepOutsideOneToNineActsAsTheNearestOfThem) {
  struct row {
    std::uint32_t step;
    std::uint32_t acts;  // the step the pass behaves as
  };
  // Steps below 1 act as 1 and steps above 9 act as 9, all the way up to the largest unsigned
  // value.
  const row rows[] = {
      {0, 1},   {10, 9},          {240, 9},  // as many rows as the picture
      {241, 9}, {0x80000000u, 9}, {0xFFFFFFFFu, 9},
  };
  for (const row& r : rows) {
    // Each row starts from a fresh demo, so the forward vector that SetUp set must be set again.
    testsupport::resetdemo();
    scenestate.view.forward = {0.0f, -0.2f, 0.98f};
    scenestate.fullredraw = false;
    scenestate.step = r.step;
    scenestate.frame = 4;  // this pass is frame 5
    mark();
    render();
    EXPECT_EQ(scenestate.step, r.step);  // left as it was
    EXPECT_EQ(scenestate.frame, 5u);
    for (std::uint32_t row = 0; row < 240; ++row)
      for (std::uint32_t col = 0; col < 320; ++col)
        ASSERT_EQ(traced(index(row, col)),
                  row < 240 - r.acts && (5 + row + 1 + col + 1) % r.acts == 0)
            << "step " << r.step << ": " << row << "," << col;
  }
}

TEST_F(rastertest, firstFrameCameraGivesTexelZeroEverywhere) {
  // viewupdate's first frame leaves forward not-a-number: every ray misses the
  // water and samples texel (0, 0) unmixed.
  scenestate.view.forward = {NAN, NAN, NAN};
  texture.width = 2;
  texture.height = 2;
  texture.texels.assign(14, color4{});
  texture.texels[0] = color4(0.1f, 0.2f, 0.3f);
  render();
  for (std::uint32_t i = 0; i < 76480; ++i) ASSERT_EQ(framebuf[i], color4(0.1f, 0.2f, 0.3f)) << i;
  EXPECT_EQ(framebuf[76480], untouched);
}

}  // namespace
