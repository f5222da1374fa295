#include "sdl/sdlwindow.h"

#include <cmath>

#include "core/textdraw.h"

namespace display {
namespace {

// Rounds a logical coordinate down to a whole pixel. A value out of the
// 32-bit range (or not a number) cannot come from a real window; it is held
// at the range's edge rather than converted unchecked.
std::int32_t pixelfloor(float v) {
  const double f = std::floor(static_cast<double>(v));
  if (!(f >= -2147483648.0)) return INT32_MIN;
  if (f > 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(f);
}

}  // namespace

class sdlwindow::context final : public drawcontext {
 public:
  explicit context(sdlwindow& w) : w_(w) {}
  void textout(int x, int y, std::string_view text) override {
    drawtext(w_.back_.data(), static_cast<std::int32_t>(w_.width_ * 4), static_cast<int>(w_.width_),
             static_cast<int>(w_.height_), x, y, text);
  }

 private:
  sdlwindow& w_;
};

sdlwindow::sdlwindow(SDL_Window* handle) : handle_(handle) {}

sdlwindow::~sdlwindow() {
  destroy();
}

bool sdlwindow::createprimary(std::uint32_t width, std::uint32_t height) {
  destroy();
  if (handle_ == nullptr || width == 0 || height == 0 || width > 16384 || height > 16384)
    return false;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);

  // One present per display refresh; the software renderer is the fallback
  // where no accelerated one can be made.
  renderer_ = SDL_CreateRenderer(handle_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr)
    renderer_ = SDL_CreateRenderer(handle_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(handle_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) return false;

  // The picture keeps its 4:3 shape in the middle of any window; sharp pixels.
  if (SDL_RenderSetLogicalSize(renderer_, w, h) != 0) {
    destroy();
    return false;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  texture_ =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (texture_ == nullptr) {
    destroy();
    return false;
  }
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);

  width_ = width;
  height_ = height;
  return true;
}

bool sdlwindow::attachback() {
  if (texture_ == nullptr) return false;
  back_.assign(std::size_t{width_} * height_, 0);
  return true;
}

void sdlwindow::destroy() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  texture_ = nullptr;
  renderer_ = nullptr;
  back_.clear();
  back_.shrink_to_fit();
  shown_.clear();
  shown_.shrink_to_fit();
  width_ = 0;
  height_ = 0;
}

bool sdlwindow::lock(std::uint32_t*& bits, std::int32_t& pitch) {
  if (back_.empty()) return false;
  bits = back_.data();
  pitch = static_cast<std::int32_t>(width_ * 4);
  return true;
}

void sdlwindow::unlock() {}

void sdlwindow::flip() {
  if (texture_ == nullptr || back_.empty()) return;
  SDL_UpdateTexture(texture_, nullptr, back_.data(), static_cast<int>(width_ * 4));
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  // Kept for a screenshot: the next frame's copy overwrites the back buffer.
  shown_ = back_;
}

drawcontext* sdlwindow::getdc() {
  if (back_.empty()) return nullptr;
  if (!dc_) dc_ = std::make_unique<context>(*this);
  return dc_.get();
}

void sdlwindow::releasedc(drawcontext*) {}

picturepos sdlwindow::topicture(int x, int y) const {
  if (renderer_ == nullptr) return {x, y};
  float lx = 0.0f;
  float ly = 0.0f;
  SDL_RenderWindowToLogical(renderer_, x, y, &lx, &ly);
  return {pixelfloor(lx), pixelfloor(ly)};
}

}  // namespace display
