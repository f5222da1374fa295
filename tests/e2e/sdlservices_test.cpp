#include "sdl/sdlservices.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bitmapreader.h"
#include "core/errorlog.h"
#include "demo/texture.h"
#include "sdl/sdlimage.h"

#include "sdlfixture.h"

namespace {

using platform::keyofvk;
using platform::sdlservices;
namespace vk = platform::vk;

TEST(sdlservices, VirtualKeyCodesMapToSdlKeys) {
  const struct {
    int code;
    SDL_Keycode key;
  } cases[] = {
      {vk::escape, SDLK_ESCAPE},
      {vk::f, SDLK_f},
      {vk::a, SDLK_a},
      {vk::s, SDLK_s},
      {vk::d, SDLK_d},
      {0x31, SDLK_1},
      {0x39, SDLK_9},
      {0x30, SDLK_0},
      {0x5A, SDLK_z},
      // Not keys of the demo's: no SDL key, and so never held.
      {0x00, SDLK_UNKNOWN},
      {-1, SDLK_UNKNOWN},
      {0x0D, SDLK_UNKNOWN},
      {0x20, SDLK_UNKNOWN},
      {0x2F, SDLK_UNKNOWN},
      {0x3A, SDLK_UNKNOWN},
      {0x40, SDLK_UNKNOWN},
      {0x5B, SDLK_UNKNOWN},
      {0x61, SDLK_UNKNOWN},  // numeric keypad 1, not 'a'
      {0x70, SDLK_UNKNOWN},  // F1
      {0xFF, SDLK_UNKNOWN},
      {0x146, SDLK_UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(keyofvk(c.code), c.key) << std::hex << c.code;
}

class sdlservicestest : public sdlfixture {
 protected:
  void SetUp() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }

  static void push(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  // A file dropped on the window, as SDL reports it: the path is the
  // receiver's to free.
  static void pushdrop(SDL_Window* w, const char* path) {
    SDL_Event event{};
    event.type = SDL_DROPFILE;
    event.drop.file = SDL_strdup(path);
    event.drop.windowID = SDL_GetWindowID(w);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  static void pushwindowclose(SDL_Window* w) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = SDL_GetWindowID(w);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  static void pushkey(SDL_Window* w, SDL_Keycode key, Uint16 mod, Uint8 repeat,
                      Uint32 type = SDL_KEYDOWN) {
    SDL_Event event{};
    event.type = type;
    event.key.windowID = SDL_GetWindowID(w);
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
};

// Closing the window (or Ctrl+C, which SDL turns into a quit event) reads as
// Escape held from then on, so the frame loop ends as on Escape.
TEST_F(sdlservicestest, QuitRequestReadsAsEscape) {
  for (const bool byclose : {false, true}) {
    SCOPED_TRACE(byclose ? "window closed" : "quit event");
    display::sdlwindow window(makewindow(320, 240));
    sdlservices services(window);
    services.pump();
    EXPECT_FALSE(services.keydown(vk::escape));
    if (byclose) {
      pushwindowclose(window.handle());
    } else {
      push(SDL_QUIT);
    }
    EXPECT_FALSE(services.keydown(vk::escape));  // not before the next pump
    services.pump();
    EXPECT_TRUE(services.keydown(vk::escape));
    EXPECT_FALSE(services.keydown(vk::f));  // only Escape
    EXPECT_FALSE(services.keydown(0x07));
    services.pump();
    EXPECT_TRUE(services.keydown(vk::escape));  // and it stays
  }
}

// Keys read as held while down at the pump, so a press and its release that
// both come between two pumps leave the key unheld; except Escape, which then
// reads as held for that one frame, so that a quick tap still ends the demo.
TEST_F(sdlservicestest, TapBetweenTwoPumpsIsSeenForEscapeOnly) {
  struct press {
    SDL_Keycode key;
    Uint32 type;
    Uint8 repeat;
  };
  const struct {
    const char* name;
    std::vector<press> events;
    int code;
    bool held;  // at the pump that takes the events; never at the one after
  } cases[] = {
      {"Escape tapped",
       {{SDLK_ESCAPE, SDL_KEYDOWN, 0}, {SDLK_ESCAPE, SDL_KEYUP, 0}},
       vk::escape,
       true},
      {"Escape repeated, then up",
       {{SDLK_ESCAPE, SDL_KEYDOWN, 1}, {SDLK_ESCAPE, SDL_KEYUP, 0}},
       vk::escape,
       true},
      {"Escape tapped twice",
       {{SDLK_ESCAPE, SDL_KEYDOWN, 0},
        {SDLK_ESCAPE, SDL_KEYUP, 0},
        {SDLK_ESCAPE, SDL_KEYDOWN, 0},
        {SDLK_ESCAPE, SDL_KEYUP, 0}},
       vk::escape,
       true},
      {"Escape only released", {{SDLK_ESCAPE, SDL_KEYUP, 0}}, vk::escape, false},
      {"A tapped", {{SDLK_a, SDL_KEYDOWN, 0}, {SDLK_a, SDL_KEYUP, 0}}, vk::a, false},
      {"S tapped", {{SDLK_s, SDL_KEYDOWN, 0}, {SDLK_s, SDL_KEYUP, 0}}, vk::s, false},
      {"D tapped", {{SDLK_d, SDL_KEYDOWN, 0}, {SDLK_d, SDL_KEYUP, 0}}, vk::d, false},
      {"F tapped", {{SDLK_f, SDL_KEYDOWN, 0}, {SDLK_f, SDL_KEYUP, 0}}, vk::f, false},
      {"3 tapped", {{SDLK_3, SDL_KEYDOWN, 0}, {SDLK_3, SDL_KEYUP, 0}}, 0x33, false},
      {"A tapped: not Escape",
       {{SDLK_a, SDL_KEYDOWN, 0}, {SDLK_a, SDL_KEYUP, 0}},
       vk::escape,
       false},
      {"Escape tapped: not A",
       {{SDLK_ESCAPE, SDL_KEYDOWN, 0}, {SDLK_ESCAPE, SDL_KEYUP, 0}},
       vk::a,
       false},
  };
  display::sdlwindow window(makewindow(320, 240));
  sdlservices services(window);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.pump();
    for (const press& p : c.events) pushkey(window.handle(), p.key, KMOD_NONE, p.repeat, p.type);
    EXPECT_FALSE(services.keydown(c.code));  // not before the pump
    services.pump();
    EXPECT_EQ(services.keydown(c.code), c.held);
    EXPECT_EQ(services.keydown(c.code), c.held);  // every read in the frame agrees
    services.pump();
    EXPECT_FALSE(services.keydown(c.code));  // nor in the frame after
  }
}

TEST_F(sdlservicestest, NoKeyHeldReadsFalse) {
  display::sdlwindow window(makewindow(320, 240));
  sdlservices services(window);
  services.pump();
  for (int code = -2; code < 0x200; ++code) EXPECT_FALSE(services.keydown(code)) << code;
}

// Alt+Enter toggles full screen; Enter alone or a held-down repeat does not.
TEST_F(sdlservicestest, AltEnterTogglesFullScreen) {
  display::sdlwindow window(makewindow(640, 480));
  SDL_Window* w = window.handle();
  sdlservices services(window);
  const auto full = [w] { return (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; };
  ASSERT_FALSE(full());

  const struct {
    SDL_Keycode key;
    Uint16 mod;
    Uint8 repeat;
    bool after;
  } steps[] = {
      {SDLK_RETURN, KMOD_NONE, 0, false}, {SDLK_RETURN, KMOD_LALT, 0, true},
      {SDLK_RETURN, KMOD_LALT, 1, true},  {SDLK_KP_ENTER, KMOD_RALT, 0, false},
      {SDLK_f, KMOD_LALT, 0, false},      {SDLK_RETURN, KMOD_LALT | KMOD_LSHIFT, 0, true},
      {SDLK_RETURN, KMOD_LCTRL, 0, true},
  };
  int i = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(i++);
    pushkey(w, s.key, s.mod, s.repeat);
    services.pump();
    EXPECT_EQ(full(), s.after);
  }
}

TEST_F(sdlservicestest, CursorPositionIsInPicturePixels) {
  display::sdlwindow window(makewindow(800, 480));  // scale 2, bars 80 wide
  ASSERT_TRUE(window.createprimary(320, 240));
  sdlservices services(window);
  const struct {
    int x, y;
    platform::point want;
  } cases[] = {{80, 0, {0, 0}}, {0, 0, {-40, 0}}, {400, 240, {160, 120}}, {799, 479, {359, 239}}};
  for (const auto& c : cases) {
    SDL_WarpMouseInWindow(window.handle(), c.x, c.y);
    services.pump();
    const platform::point p = services.cursorpos();
    EXPECT_EQ(p.x, c.want.x) << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.want.y) << c.x << "," << c.y;
  }
}

TEST_F(sdlservicestest, ShowCursorHidesAndShows) {
  display::sdlwindow window(makewindow(320, 240));
  sdlservices services(window);
  services.showcursor(false);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  services.showcursor(true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

// A file dropped on the window reaches the drop handler at the next pump,
// once, with its path; F12 going down reaches the screenshot handler, its
// repeats and its release do not. Neither reads as a key of the demo's.
TEST_F(sdlservicestest, DropAndF12GoToTheirHandlersAtThePump) {
  display::sdlwindow window(makewindow(320, 240));
  sdlservices services(window);
  std::vector<std::string> dropped;
  int shots = 0;
  services.ondrop([&](const char* path) { dropped.emplace_back(path); });
  services.onscreenshot([&] { ++shots; });

  pushdrop(window.handle(), "/tmp/some picture.png");
  pushdrop(window.handle(), "/tmp/another.jpg");
  pushkey(window.handle(), SDLK_F12, KMOD_NONE, 0);
  pushkey(window.handle(), SDLK_F12, KMOD_NONE, 1);  // held: a repeat
  pushkey(window.handle(), SDLK_F12, KMOD_NONE, 0, SDL_KEYUP);
  EXPECT_TRUE(dropped.empty());  // not before the pump
  EXPECT_EQ(shots, 0);
  services.pump();
  EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/some picture.png", "/tmp/another.jpg"}));
  EXPECT_EQ(shots, 1);
  for (int code = 0; code < 0x200; ++code) EXPECT_FALSE(services.keydown(code)) << code;
  services.pump();
  EXPECT_EQ(dropped.size(), 2u);
  EXPECT_EQ(shots, 1);

  // Without handlers both are let go quietly (the sanitizer build checks
  // that the dropped path is freed).
  sdlservices bare(window);
  pushdrop(window.handle(), "/tmp/x.png");
  pushkey(window.handle(), SDLK_F12, KMOD_NONE, 0);
  bare.pump();
  EXPECT_FALSE(bare.keydown(vk::escape));
}

// The handler set with onpumped runs once at the end of every pump, after
// every event of that pump has gone to its handler, also when there was none.
TEST_F(sdlservicestest, PumpedHandlerRunsAfterTheEvents) {
  display::sdlwindow window(makewindow(320, 240));
  sdlservices services(window);
  std::vector<std::string> calls;
  services.ondrop([&](const char* path) { calls.emplace_back(path); });
  services.onscreenshot([&] { calls.emplace_back("F12"); });
  services.onpumped([&] { calls.emplace_back("pumped"); });

  pushdrop(window.handle(), "/tmp/a.png");
  pushkey(window.handle(), SDLK_F12, KMOD_NONE, 0);
  pushdrop(window.handle(), "/tmp/b.png");
  EXPECT_TRUE(calls.empty());
  services.pump();
  EXPECT_EQ(calls, (std::vector<std::string>{"/tmp/a.png", "F12", "/tmp/b.png", "pumped"}));
  services.pump();
  EXPECT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls.back(), "pumped");
}

// The program's drop handler: the dropped picture replaces the wall; one
// that cannot be read leaves the wall as it was, and the log says why.
class droppedpicture : public sdlservicestest {
 protected:
  void SetUp() override {
    sdlservicestest::SetUp();
    char pattern[] = "/tmp/pellum-drop.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    reader_ = platform::usebitmapreader(platform::sdlreadpicture);
  }
  void TearDown() override {
    platform::usebitmapreader(reader_);
    freetexture(texture);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
    sdlservicestest::TearDown();
  }
  static std::string logtext() {
    std::ifstream in(logfilename);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path dir_, previous_;
  platform::bitmapreader reader_ = nullptr;
};

TEST_F(droppedpicture, replacesTheWallOrLeavesIt) {
  ASSERT_EQ(std::system("convert -size 4x2 xc:'rgb(255,0,0)' BMP3:background.bmp && "
                        "convert -size 3x5 xc:'rgb(0,0,255)' PNG24:'dropped photo.png' && "
                        "head -c 60 'dropped photo.png' >cut.png && "
                        "convert logo: photo.jpg && head -c 2000 photo.jpg >cut.jpg"),
            0);
  loadbackground(texture, "background.bmp");
  ASSERT_EQ(texture.width, 4u);

  display::sdlwindow window(makewindow(320, 240));
  sdlservices services(window);
  services.ondrop([](const char* path) { replacebackground(texture, path); });
  const std::string here = std::filesystem::current_path().string() + "/";

  const struct {
    std::string file;
    std::uint32_t width, height;  // of the wall afterwards
    color4 texel;
    const char* record;  // what the log then holds
  } steps[] = {
      {here + "dropped photo.png", 3, 5, color4(0.0f, 0.0f, 1.0f), ""},
      {here + "cut.png", 3, 5, color4(0.0f, 0.0f, 1.0f),
       "cut.png refused: PNG: file ends inside a chunk"},
      {here + "cut.jpg", 3, 5, color4(0.0f, 0.0f, 1.0f),
       "cut.jpg refused: JPEG: Premature end of JPEG file"},
      {here + "missing.png", 3, 5, color4(0.0f, 0.0f, 1.0f), "hbm is NULL"},
      {here, 3, 5, color4(0.0f, 0.0f, 1.0f), "refused: not a regular file"},
      {here + "background.bmp", 4, 2, color4(1.0f, 0.0f, 0.0f), ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.file);
    logdelete();
    pushdrop(window.handle(), step.file.c_str());
    services.pump();
    EXPECT_EQ(texture.width, step.width);
    EXPECT_EQ(texture.height, step.height);
    ASSERT_EQ(texture.texels.size(), std::size_t{step.width} * step.height + 10);
    EXPECT_EQ(texture.texels[0], step.texel);
    const std::string log = logtext();
    if (*step.record == 0) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find(step.record), std::string::npos) << log;
    }
  }
}

}  // namespace
