// The real display: the picture shown in an SDL window through an SDL
// renderer, scaled to the window with nearest-neighbour sampling and kept at
// 4:3 in the middle with black bars around it.
//
// The back buffer is plain memory; flip uploads it into a streaming texture
// whose pixel format reads each (R << 16) | (G << 8) | B word as it stands.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/window.h"

namespace display {

// A position in the picture's pixels; outside 0..width-1 x 0..height-1 when
// it lies in a bar beside the picture or outside the window.
struct picturepos {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class sdlwindow final : public window {
 public:
  // `handle` is made and destroyed by the caller; destroy() leaves it alone.
  explicit sdlwindow(SDL_Window* handle);
  ~sdlwindow() override;
  sdlwindow(const sdlwindow&) = delete;
  sdlwindow& operator=(const sdlwindow&) = delete;

  bool createprimary(std::uint32_t width, std::uint32_t height) override;
  bool attachback() override;
  void destroy() override;
  bool lock(std::uint32_t*& bits, std::int32_t& pitch) override;
  void unlock() override;
  void flip() override;
  drawcontext* getdc() override;
  void releasedc(drawcontext* dc) override;

  SDL_Window* handle() const { return handle_; }

  // The picture the last flip showed, width() x height() pixel words
  // (R << 16) | (G << 8) | B, rows packed; empty before the first flip.
  const std::vector<std::uint32_t>& shown() const { return shown_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // Maps a position in window coordinates to the picture pixel under it
  // (rounded down, not clamped). Without a renderer the window position is
  // returned as it is.
  picturepos topicture(int x, int y) const;

 private:
  class context;

  SDL_Window* handle_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<std::uint32_t> back_;   // width_ * height_ pixels, rows packed
  std::vector<std::uint32_t> shown_;  // back_ as the last flip showed it
  std::unique_ptr<context> dc_;
};

}  // namespace display
