#include "demo/demomain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errorlog.h"
#include "core/textdraw.h"
#include "headless/memorywindow.h"
#include "headless/scriptedservices.h"
#include "testsupport.h"

namespace {

using display::memorywindow;
using platform::scriptedservices;
using platform::scriptframe;
namespace vk = platform::vk;

class mainlooptest : public ::testing::Test {
 protected:
  testsupport::scratchdir dir;
  memorywindow window;
  std::vector<std::vector<std::uint32_t>> shown;

  void SetUp() override {
    testsupport::resetdemo();
    window.onflip([this](const std::vector<std::uint32_t>& p) { shown.push_back(p); });
  }
  void TearDown() override { platform::use(nullptr); }

  void run(scriptedservices& s) {
    platform::use(&s);
    demomain(&window);
    platform::use(nullptr);
  }

  static std::vector<scriptframe> frames(std::uint32_t start, std::uint32_t stepms, int count) {
    std::vector<scriptframe> f(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) f[i].clock = start + stepms * static_cast<std::uint32_t>(i);
    return f;
  }

  // The picture's top-left text box as "fps=N" draws it.
  static std::vector<std::uint32_t> textbox(const std::string& text) {
    std::vector<std::uint32_t> blank(320 * 240, 0x123456);
    display::drawtext(blank.data(), 320 * 4, 320, 240, 0, 0, text);
    return boxof(blank, static_cast<int>(text.size()));
  }
  static std::vector<std::uint32_t> boxof(const std::vector<std::uint32_t>& picture, int length) {
    std::vector<std::uint32_t> box;
    for (int y = 0; y < display::textboxheight; ++y)
      for (int x = 0; x < display::textboxwidth(length); ++x)
        box.push_back(picture[static_cast<std::size_t>(y) * 320 + x]);
    return box;
  }
};

TEST_F(mainlooptest, escapeBeforeTheFirstFrameStillOpensAndReleases) {
  scriptframe f;
  f.hold(vk::escape);
  scriptedservices s({f});
  run(s);
  EXPECT_EQ(window.opens, 1);
  EXPECT_EQ(window.destroys, 1);
  EXPECT_EQ(window.flips, 0);
  EXPECT_EQ(s.hides, 1);
  EXPECT_EQ(s.shows, 1);
  EXPECT_TRUE(s.cursorvisible);
  // No background.bmp here: the only other record is the loader's.
  EXPECT_TRUE(testsupport::logholds(
      testsupport::readfile(logfilename),
      {{"mss", "demomain(HWND) called", "demomain.cpp"}, {"err", "hbm is NULL", "texture.cpp"}}));
}

TEST_F(mainlooptest, priorityFailureIsLoggedWithTheErrorCode) {
  scriptedservices s({});
  s.priorityerror = 13;
  run(s);
  EXPECT_TRUE(testsupport::logholds(testsupport::readfile(logfilename),
                                    {{"err", "setthreadprior failed: 13", "demomain.cpp"},
                                     {"mss", "demomain(HWND) called", "demomain.cpp"},
                                     {"err", "hbm is NULL", "texture.cpp"}}));
}

TEST_F(mainlooptest, runsOneFramePerScriptLineAndHidesTheCursorMeanwhile) {
  scriptedservices s(frames(0, 16, 5));
  run(s);
  EXPECT_EQ(window.flips, 5);
  EXPECT_EQ(shown.size(), 5u);
  EXPECT_EQ(s.hides, 1);
  EXPECT_EQ(s.shows, 1);
  // No picture: the wall is blue; the bottom row is never traced.
  EXPECT_EQ(shown.back()[0], 0x000000FFu);
  EXPECT_EQ(shown.back()[239 * 320 + 5], 0u);
}

TEST_F(mainlooptest, frameRateTextShowsTheLastClosedWindow) {
  // Frames every 400 ms: the window closes on the frame at 1200 (counting the
  // three frames before it), again at 2400, and so on. The text of a frame is
  // drawn before that frame's own check.
  struct row {
    std::uint32_t start;
    const char* what;
  };
  for (const row& r : {row{0, "from zero"}, row{4294966800u, "across the wrap"}}) {
    shown.clear();
    std::vector<scriptframe> f = frames(r.start, 400, 8);
    for (scriptframe& x : f) x.hold(vk::f);
    f[6].keys.reset();  // released for one frame
    scriptedservices s(f);
    run(s);
    ASSERT_EQ(shown.size(), 8u) << r.what;
    const char* expected[] = {"fps=0", "fps=0", "fps=0", "fps=0",
                              "fps=3", "fps=3", nullptr, "fps=3"};
    for (std::size_t i = 0; i < 8; ++i) {
      if (expected[i] == nullptr) {
        EXPECT_NE(boxof(shown[i], 5), textbox("fps=0")) << r.what << " frame " << i;
        EXPECT_EQ(shown[i][0], 0x000000FFu) << r.what << " frame " << i;  // the wall, no box
        continue;
      }
      const std::string text = expected[i];
      EXPECT_EQ(boxof(shown[i], static_cast<int>(text.size())), textbox(text))
          << r.what << " frame " << i << " wants " << text;
    }
  }
}

TEST_F(mainlooptest, rateCountsFramesUpToTheOneThatClosesTheWindow) {
  // 100 ms apart: the first window closes on the frame at 1000 after 10
  // frames; the text shows fps=10 from the next frame on.
  std::vector<scriptframe> f = frames(7, 100, 13);
  for (scriptframe& x : f) x.hold(vk::f);
  scriptedservices s(f);
  run(s);
  ASSERT_EQ(shown.size(), 13u);
  EXPECT_EQ(boxof(shown[10], 5), textbox("fps=0"));
  EXPECT_EQ(boxof(shown[11], 6), textbox("fps=10"));
  EXPECT_EQ(boxof(shown[12], 6), textbox("fps=10"));
}

TEST_F(mainlooptest, stepByStepGivesTheLoopsFramesAndEnds) {
  // A host that calls one frame at a time sees what the loop shows: the same
  // frames (stones, the rate text, its window closing) and the same end.
  std::vector<scriptframe> f = frames(5, 250, 9);
  for (scriptframe& x : f) x.hold(vk::f);
  f[1].hold(vk::a);
  f[4].hold(vk::d);
  f[4].x = 200;
  f[4].y = 60;

  scriptedservices looped(f);
  run(looped);
  const std::vector<std::vector<std::uint32_t>> fromloop = shown;
  ASSERT_EQ(fromloop.size(), 9u);

  shown.clear();
  testsupport::resetdemo();
  scriptedservices stepped(f);
  platform::use(&stepped);
  demostart(&window);
  int frames = 0;
  while (demoframe()) ++frames;
  EXPECT_FALSE(demoframe()) << "Escape stays held once the script is over";
  demofinish();
  platform::use(nullptr);

  EXPECT_EQ(frames, 9);
  EXPECT_EQ(stepped.hides, 1);
  EXPECT_EQ(stepped.shows, 1);
  EXPECT_TRUE(stepped.cursorvisible);
  ASSERT_EQ(shown.size(), fromloop.size());
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], fromloop[i]) << "frame " << i;
  EXPECT_EQ(boxof(shown[8], 5), textbox("fps=4"));
}

}  // namespace
