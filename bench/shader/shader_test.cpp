// One frame of each framebench scene drawn by the fragment shader on llvmpipe,
// compared with the exact tracer's frame (render + gfxout::copy through the
// in-memory display): the shader is single precision and need not match to
// the bit, but it must show the same scene: the same camera, the same wall
// picture where the rays land, the same rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "benchscene.h"
#include "core/gfxout.h"
#include "demo/passframe.h"
#include "demo/raster.h"
#include "glcontext.h"
#include "headless/memorywindow.h"
#include "watershader.h"

namespace {

// A pixel agrees when each channel is within this many steps of 255.
constexpr int tolerance = 2;
// Share of the compared pixels that must agree. llvmpipe's single precision
// misses by more than the tolerance on a handful of the 76,480 (a sample that
// lands on the next texel).
constexpr double required = 0.99;
// The tracer leaves the last row of the frame alone; it is not compared.
constexpr std::uint32_t rows = screenheight - 1;

using picture = std::vector<std::uint32_t>;

bool close(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int ca = static_cast<int>((a >> shift) & 0xff);
    const int cb = static_cast<int>((b >> shift) & 0xff);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

// Share of the first `rows` rows whose pixels agree.
double agreement(const picture& a, const picture& b) {
  std::size_t same = 0;
  for (std::size_t i = 0; i < std::size_t{rows} * screenwidth; ++i) same += close(a[i], b[i]);
  return static_cast<double>(same) / (std::size_t{rows} * screenwidth);
}

picture mirrored(const picture& p) {
  picture m = p;
  for (std::uint32_t row = 0; row < rows; ++row)
    std::reverse(m.begin() + row * screenwidth, m.begin() + (row + 1) * screenwidth);
  return m;
}

picture upsidedown(const picture& p) {
  picture u = p;
  for (std::uint32_t row = 0; row < rows; ++row)
    std::copy_n(p.begin() + (rows - 1 - row) * screenwidth, screenwidth,
                u.begin() + row * screenwidth);
  return u;
}

struct framepair {
  picture exact;   // the tracer's frame as the display shows it
  picture shader;  // the fragment shader's frame, same layout
};

framepair drawboth(bool rings) {
  setupscene(1, rings);
  framepair out;

  display::memorywindow window;
  gfxout::init(&window, screenwidth, screenheight);
  render();
  gfxout::copy(framebuf.data());
  gfxout::flip();
  out.exact = window.shown();
  gfxout::release();

  if (watershader::init(gatherpass())) {
    std::vector<std::uint8_t> rgba;
    watershader::draw(gatherpass());
    watershader::readback(rgba);
    out.shader = watershader::pixelwords(rgba);
  }
  watershader::release();
  return out;
}

struct scenecase {
  const char* name;
  bool rings;
};

void PrintTo(const scenecase& c, std::ostream* os) {
  *os << c.name;
}

class shaderscene : public testing::TestWithParam<scenecase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(glcontext::open()) << glcontext::error();
    frames = drawboth(GetParam().rings);
    ASSERT_EQ(frames.shader.size(), std::size_t{screenpixels}) << watershader::error();
    ASSERT_EQ(frames.exact.size(), std::size_t{screenpixels});
  }
  framepair frames;
};

TEST_P(shaderscene, showsTheSameSceneAsTheExactTracer) {
  // Not blank: the wall picture's structure shows in the water.
  const std::set<std::uint32_t> colours(frames.shader.begin(),
                                        frames.shader.begin() + rows * screenwidth);
  EXPECT_GT(colours.size(), 1000u) << "renderer: " << glcontext::renderer();
  EXPECT_GE(agreement(frames.shader, frames.exact), required)
      << "renderer: " << glcontext::renderer();
}

// The scene has enough structure that the comparison tells a wrong camera
// from the right one.
TEST_P(shaderscene, comparisonRejectsAFlippedCamera) {
  EXPECT_LT(agreement(mirrored(frames.shader), frames.exact), required);
  EXPECT_LT(agreement(upsidedown(frames.shader), frames.exact), required);
}

INSTANTIATE_TEST_SUITE_P(framebench, shaderscene,
                         testing::Values(scenecase{"six_rings", true},
                                         scenecase{"no_rings", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
