#include "sdl/sdlwindow.h"

#include <cstdint>
#include <vector>

#include "core/textdraw.h"
#include "sdlfixture.h"

namespace {

using display::sdlwindow;

// A picture whose neighbouring pixels all differ, so that any smoothing,
// shift or swap of channels shows.
std::uint32_t pattern(int x, int y) {
  return (std::uint32_t((x * 7) & 0xFF) << 16) | (std::uint32_t((y * 13) & 0xFF) << 8) |
         std::uint32_t((x ^ y) & 0xFF);
}

// The window's pixels as (R << 16) | (G << 8) | B words.
std::vector<std::uint32_t> shownwindow(SDL_Window* handle, int& width, int& height) {
  SDL_Surface* surface = SDL_GetWindowSurface(handle);
  std::vector<std::uint32_t> words;
  if (surface == nullptr) return words;
  width = surface->w;
  height = surface->h;
  SDL_LockSurface(surface);
  const SDL_PixelFormat* format = surface->format;
  for (int y = 0; y < height; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < width; ++x) {
      Uint32 value = 0;
      SDL_memcpy(&value, row + x * format->BytesPerPixel, format->BytesPerPixel);
      Uint8 r = 0, g = 0, b = 0;
      SDL_GetRGB(value, format, &r, &g, &b);
      words.push_back((std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b);
    }
  }
  SDL_UnlockSurface(surface);
  return words;
}

class sdlwindowtest : public sdlfixture {};

// Window size -> where the 4:3 picture lands: whole or fractional scale,
// bars left and right or above and below.
struct placement {
  int winw, winh;
  int ox, oy;  // picture's top-left corner in the window
  int scale;
};

TEST_F(sdlwindowtest, FlipShowsThePictureCentredSharpWithBlackBars) {
  const placement cases[] = {
      {400, 240, 40, 0, 1},  // bars left and right
      {320, 300, 0, 30, 1},  // bars above and below
      {640, 480, 0, 0, 2},   // exact double size
      {800, 480, 80, 0, 2},  // double size with bars
  };
  for (const placement& c : cases) {
    SCOPED_TRACE(testing::Message() << c.winw << "x" << c.winh);
    sdlwindow window(makewindow(c.winw, c.winh));
    ASSERT_TRUE(window.createprimary(320, 240));
    ASSERT_TRUE(window.attachback());
    std::uint32_t* bits = nullptr;
    std::int32_t pitch = 0;
    ASSERT_TRUE(window.lock(bits, pitch));
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x)
        bits[static_cast<std::size_t>(y) * (pitch / 4) + x] = pattern(x, y);
    window.unlock();
    window.flip();

    int w = 0, h = 0;
    const std::vector<std::uint32_t> shown = shownwindow(window.handle(), w, h);
    ASSERT_EQ(w, c.winw);
    ASSERT_EQ(h, c.winh);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int px = x - c.ox, py = y - c.oy;
        const bool inside = px >= 0 && py >= 0 && px < 320 * c.scale && py < 240 * c.scale;
        const std::uint32_t want = inside ? pattern(px / c.scale, py / c.scale) : 0;
        const std::uint32_t got = shown[static_cast<std::size_t>(y) * w + x];
        if (got != want && wrong++ < 5)
          ADD_FAILURE() << "window pixel (" << x << "," << y << ") is " << std::hex << got
                        << ", want " << want;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Window position -> picture pixel, rounded down and never clamped: the bars
// and the window's edges map outside 0..319 x 0..239.
struct mapping {
  int winw, winh;
  int x, y;    // in the window
  int px, py;  // in the picture
};

TEST_F(sdlwindowtest, WindowPositionsMapToPicturePixels) {
  const mapping cases[] = {
      {800, 480, 80, 0, 0, 0},         // first pixel of the picture
      {800, 480, 81, 1, 0, 0},         // same picture pixel, scale 2
      {800, 480, 79, 0, -1, 0},        // half a pixel into the left bar rounds down
      {800, 480, 0, 0, -40, 0},        // window's left edge
      {800, 480, 719, 479, 319, 239},  // last pixel of the picture
      {800, 480, 720, 240, 320, 120},  // right bar
      {800, 480, 799, 479, 359, 239},  // window's right edge
      {320, 300, 0, 29, 0, -1},        // bar above
      {320, 300, 0, 30, 0, 0},        {320, 300, 319, 269, 319, 239},
      {320, 300, 5, 270, 5, 240},  // bar below
      {480, 360, 1, 1, 0, 0},      // scale 1.5
      {480, 360, 2, 2, 1, 1},         {480, 360, 479, 359, 319, 239},
  };
  for (const mapping& c : cases) {
    SCOPED_TRACE(testing::Message() << c.winw << "x" << c.winh << " at " << c.x << "," << c.y);
    sdlwindow window(makewindow(c.winw, c.winh));
    ASSERT_TRUE(window.createprimary(320, 240));
    const display::picturepos p = window.topicture(c.x, c.y);
    EXPECT_EQ(p.x, c.px);
    EXPECT_EQ(p.y, c.py);
  }
}

TEST_F(sdlwindowtest, TextGoesIntoTheBackBufferThatFlipShows) {
  sdlwindow window(makewindow(320, 240));
  ASSERT_TRUE(window.createprimary(320, 240));
  ASSERT_TRUE(window.attachback());
  display::drawcontext* dc = window.getdc();
  ASSERT_NE(dc, nullptr);
  dc->textout(0, 0, "fps=12");
  window.releasedc(dc);
  window.flip();

  int w = 0, h = 0;
  const std::vector<std::uint32_t> shown = shownwindow(window.handle(), w, h);
  ASSERT_EQ(w, 320);
  const int boxw = display::textboxwidth(6);
  EXPECT_EQ(shown[0], 0xFFFFFFu);                   // the box's corner
  EXPECT_EQ(shown[320 * 9 + boxw - 1], 0xFFFFFFu);  // its far corner
  EXPECT_EQ(shown[boxw], 0u);                       // beside it, the black picture
  int glyphs = 0;
  for (int y = 1; y < 9; ++y)
    for (int x = 1; x < boxw - 1; ++x) glyphs += shown[320 * y + x] == 0;
  EXPECT_GT(glyphs, 0);
}

TEST_F(sdlwindowtest, SurfacesComeAndGoInOrder) {
  sdlwindow window(makewindow(320, 240));
  std::uint32_t* bits = nullptr;
  std::int32_t pitch = 0;

  // Nothing made yet: no back buffer, nothing to lock or draw on.
  EXPECT_FALSE(window.attachback());
  EXPECT_FALSE(window.lock(bits, pitch));
  EXPECT_EQ(window.getdc(), nullptr);
  window.flip();

  EXPECT_FALSE(window.createprimary(0, 240));
  EXPECT_FALSE(window.createprimary(320, 0));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(window.createprimary(320, 240));
    EXPECT_FALSE(window.lock(bits, pitch));  // primary alone has no back buffer
    ASSERT_TRUE(window.attachback());
    ASSERT_TRUE(window.lock(bits, pitch));
    EXPECT_NE(bits, nullptr);
    EXPECT_EQ(pitch, 320 * 4);
    window.unlock();
    window.destroy();
    window.destroy();  // twice is harmless
    EXPECT_FALSE(window.lock(bits, pitch));
    EXPECT_EQ(window.getdc(), nullptr);
    window.flip();
  }
  EXPECT_NE(SDL_GetWindowID(window.handle()), 0u);  // the window itself stays
}

TEST_F(sdlwindowtest, NoWindowNoSurfaces) {
  sdlwindow window(nullptr);
  EXPECT_FALSE(window.createprimary(320, 240));
  EXPECT_FALSE(window.attachback());
  window.destroy();
}

}  // namespace
