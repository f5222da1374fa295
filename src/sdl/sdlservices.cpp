/*
 * Translates the demo's virtual-key and cursor queries into SDL's keyboard, mouse and clock calls,
 * and drains SDL's event queue once per frame in pump(). pump() clears the Escape latch, then sets
 * quit_ and escapepressed_ from the events, and keydown() reads both before it consults SDL's
 * keyboard state. The window reference is shared so that Alt+Enter can switch full screen and
 * cursor positions map onto the picture.
 */
#include "sdl/sdlservices.h"

#include "posix/priority.h"

namespace platform {

// Escape is checked first; the digits map by offset because SDLK_0 to SDLK_9 follow one another as
// their characters do, so '7' gives SDLK_0 + 7.
SDL_Keycode keyofvk(int code) {
  if (code == vk::escape) return SDLK_ESCAPE;
  if (code >= '0' && code <= '9') return SDLK_0 + (code - '0');
  // Virtual-key codes of letters are their upper-case characters; SDL's
  // keys are the lower-case ones.
  if (code >= 'A' && code <= 'Z') return SDLK_a + (code - 'A');
  return SDLK_UNKNOWN;
}

sdlservices::sdlservices(const display::sdlwindow& window) : window_(window) {}

void sdlservices::pump() {
  // Cleared before the events are read, so a press latches Escape only until the next pump.
  escapepressed_ = false;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        quit_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) quit_ = true;
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        if (key.sym == SDLK_ESCAPE) escapepressed_ = true;
        const bool enter = key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER;
        // Only the first press acts, so holding Alt+Enter switches once rather than on every key
        // repeat.
        if (enter && (key.mod & KMOD_ALT) != 0 && event.key.repeat == 0) togglefullscreen();
        if (key.sym == SDLK_F12 && event.key.repeat == 0 && onscreenshot_) onscreenshot_();
        break;
      }
      case SDL_DROPFILE:
        // SDL hands over the path, which is ours to free.
        if (event.drop.file != nullptr) {
          if (ondrop_) ondrop_(event.drop.file);
          SDL_free(event.drop.file);
        }
        break;
      default:
        break;
    }
  }
  if (onpumped_) onpumped_();
}

void sdlservices::togglefullscreen() {
  SDL_Window* w = window_.handle();
  if (w == nullptr) return;
  const Uint32 full = SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(w, full != 0 ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

bool sdlservices::keydown(int code) {
  if (code == vk::escape && (quit_ || escapepressed_)) return true;
  const SDL_Keycode key = keyofvk(code);
  if (key == SDLK_UNKNOWN) return false;
  // The letters follow the keyboard layout: the key that types 'a' is the A key.
  const SDL_Scancode scan = SDL_GetScancodeFromKey(key);
  // Checked before indexing SDL's state array, which holds `count` entries.
  if (scan <= SDL_SCANCODE_UNKNOWN || scan >= SDL_NUM_SCANCODES) return false;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  return state != nullptr && scan < count && state[scan] != 0;
}

point sdlservices::cursorpos() {
  int x = 0;
  int y = 0;
  SDL_GetMouseState(&x, &y);
  // Window pixels are mapped through the renderer's logical size, so letterbox margins give
  // coordinates outside the picture.
  const display::picturepos p = window_.topicture(x, y);
  return {p.x, p.y};
}

void sdlservices::showcursor(bool show) {
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

std::uint32_t sdlservices::clock() {
  return SDL_GetTicks();
}

bool sdlservices::raisepriority(int& error) {
  return raisethreadpriority(error);
}

}  // namespace platform
