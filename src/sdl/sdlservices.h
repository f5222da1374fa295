// Input, clock and priority services on SDL: the keyboard state SDL keeps,
// the mouse over the picture, SDL's millisecond clock.
//
// pump() handles the window's pending events once per frame: a request to
// quit (the window closed, or Ctrl+C in the terminal) is remembered and then
// reads as Escape held, so it ends the demo the way Escape does; Alt+Enter
// switches between full screen and a window; a file dropped on the window
// and F12 going down are handed to the handlers the program set (ondrop,
// onscreenshot), which run inside pump(), between two frames. None of these
// is a key of the demo's: keydown() never reports them. After the events,
// pump() calls the handler set with onpumped, every time: the place where
// the program takes in, between two frames, what was done beside the frame
// loop (a dropped picture read on a thread of its own).
//
// Keys read as held while they are down at the pump, with one exception:
// Escape also reads as held, until the next pump, when it went down at any
// moment since the previous one. A quick tap, or a slow frame, can put both
// the press and the release between two pumps, and the key that ends the
// demo must not be lost. The other keys keep the plain rule, so a tap
// between two frames drops no stone.
#pragma once

#include <SDL.h>

#include <functional>

#include "core/services.h"
#include "sdl/sdlwindow.h"

namespace platform {

class sdlservices final : public services {
 public:
  explicit sdlservices(const display::sdlwindow& window);

  void pump() override;
  bool keydown(int code) override;
  point cursorpos() override;
  void showcursor(bool show) override;
  std::uint32_t clock() override;
  bool raisepriority(int& error) override;

  bool quitrequested() const { return quit_; }

  // Called with the path of every file dropped on the window.
  void ondrop(std::function<void(const char* path)> handler) { ondrop_ = std::move(handler); }
  // Called when F12 goes down (not for its repeats).
  void onscreenshot(std::function<void()> handler) { onscreenshot_ = std::move(handler); }
  // Called at the end of every pump, after the events.
  void onpumped(std::function<void()> handler) { onpumped_ = std::move(handler); }

 private:
  void togglefullscreen();

  const display::sdlwindow& window_;
  bool quit_ = false;
  bool escapepressed_ = false;  // Escape went down since the previous pump
  std::function<void(const char*)> ondrop_;
  std::function<void()> onscreenshot_;
  std::function<void()> onpumped_;
};

// The SDL key for a Windows virtual-key code: Escape, the digits and the
// letters; SDLK_UNKNOWN for any other code.
SDL_Keycode keyofvk(int code);

}  // namespace platform
