/*
 * Stands in for a display window in memory, with width, height, pitch, a back buffer and a shown
 * picture. createprimary records the size, and attachback then sets the pitch and allocates the
 * back buffer; lock, flip and getdc refuse until both have succeeded. lock lends the back buffer,
 * getdc lends a context that draws text into it, and flip copies it out without the row padding.
 * destroy clears the flags but keeps the buffers.
 */
#include "headless/memorywindow.h"

#include <cstring>
#include <limits>

#include "core/textdraw.h"

namespace display {

// Draws text straight into the owning window's back buffer with its pitch and size, so it needs
// attachback to have succeeded first.
class memorywindow::context final : public drawcontext {
 public:
  explicit context(memorywindow& w) : w_(w) {}
  void textout(int x, int y, std::string_view text) override {
    drawtext(w_.back_.data(), w_.pitch_, static_cast<int>(w_.width_), static_cast<int>(w_.height_),
             x, y, text);
  }

 private:
  memorywindow& w_;
};

memorywindow::memorywindow(std::int32_t pitch) : requestedpitch_(pitch) {}
memorywindow::~memorywindow() = default;

bool memorywindow::createprimary(std::uint32_t width, std::uint32_t height) {
  if (failprimary) return false;
  width_ = width;
  height_ = height;
  primary_ = true;
  ++opens;
  return true;
}

bool memorywindow::attachback() {
  if (failback || !primary_) return false;
  // The pitch must hold a full row (width_ * 4 bytes, computed without
  // overflow) and be a whole number of pixels, so that every row starts on a
  // pixel of back_.
  const std::int64_t row = std::int64_t{width_} * 4;
  // With width 100 and no requested pitch, the pitch is 400; a request of 396 is too short and 402
  // is not whole pixels, so both are refused.
  const std::int64_t pitch = requestedpitch_ != 0 ? requestedpitch_ : row;
  if (pitch < row || pitch % 4 != 0 || pitch > std::numeric_limits<std::int32_t>::max())
    return false;
  pitch_ = static_cast<std::int32_t>(pitch);
  back_.assign(static_cast<std::size_t>(pitch / 4) * height_, 0);
  hasback_ = true;
  return true;
}

void memorywindow::destroy() {
  // Only a call that finds a surface counts. back_ and dc_ stay allocated, but the cleared flags
  // make lock, flip and getdc refuse.
  if (primary_ || hasback_) ++destroys;
  primary_ = false;
  hasback_ = false;
  locked = false;
  dcout = false;
}

bool memorywindow::lock(std::uint32_t*& bits, std::int32_t& pitch) {
  if (faillock || !hasback_) return false;
  bits = back_.data();
  pitch = pitch_;
  locked = true;
  ++locks;
  return true;
}

void memorywindow::unlock() {
  locked = false;
}

void memorywindow::flip() {
  if (!primary_ || !hasback_) return;
  ++flips;
  // Each row copies width_ pixels from its start at y·pitch_/4, dropping the padding.
  shown_.resize(std::size_t{width_} * height_);
  for (std::uint32_t y = 0; y < height_; ++y)
    std::memcpy(shown_.data() + std::size_t{y} * width_,
                back_.data() + std::size_t{y} * static_cast<std::size_t>(pitch_ / 4),
                std::size_t{width_} * 4);
  if (flipped_) flipped_(shown_);
}

drawcontext* memorywindow::getdc() {
  if (!hasback_) return nullptr;
  // Made once and lent again on later calls.
  if (!dc_) dc_ = std::make_unique<context>(*this);
  dcout = true;
  return dc_.get();
}

void memorywindow::releasedc(drawcontext*) {
  dcout = false;
}

}  // namespace display
