// SDL on its offscreen driver with the software renderer, so that a test can
// read back what a flip put in the window, and one window per test.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

class sdlfixture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // The window surface stays plain memory: no OpenGL driver is loaded.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }

  // A resizable window with a width x height inside.
  SDL_Window* makewindow(int width, int height) {
    if (handle_ != nullptr) SDL_DestroyWindow(handle_);
    handle_ = SDL_CreateWindow("pellum-test", 0, 0, width, height, SDL_WINDOW_RESIZABLE);
    EXPECT_NE(handle_, nullptr) << SDL_GetError();
    return handle_;
  }

  void TearDown() override {
    if (handle_ != nullptr) SDL_DestroyWindow(handle_);
    handle_ = nullptr;
  }

 private:
  SDL_Window* handle_ = nullptr;
};
