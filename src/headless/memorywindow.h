// An in-memory display for tests and the replay tool: the back buffer is a
// block of memory, and every flip hands the shown picture to a callback.
//
// Each surface step can be made to fail, to exercise the display module's
// failure paths. The row pitch can be wider than the picture; it must be a
// multiple of 4 bytes and hold a full row, or attachback() refuses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/window.h"

namespace display {

class memorywindow final : public window {
 public:
  // Called on every flip with the picture as shown: width*height pixels,
  // rows packed (the pitch's padding is not included).
  using flipfn = std::function<void(const std::vector<std::uint32_t>& picture)>;

  explicit memorywindow(std::int32_t pitch = 0);  // bytes per row; 0: width * 4
  ~memorywindow() override;

  bool createprimary(std::uint32_t width, std::uint32_t height) override;
  bool attachback() override;
  void destroy() override;
  bool lock(std::uint32_t*& bits, std::int32_t& pitch) override;
  void unlock() override;
  void flip() override;
  drawcontext* getdc() override;
  void releasedc(drawcontext* dc) override;

  void onflip(flipfn fn) { flipped_ = std::move(fn); }

  // Failure switches.
  bool failprimary = false;
  bool failback = false;
  bool faillock = false;

  // What happened, for tests.
  int opens = 0;     // successful createprimary calls
  int destroys = 0;  // destroy calls that found surfaces
  int flips = 0;
  int locks = 0;  // successful locks
  bool locked = false;
  bool dcout = false;  // a drawing context is lent out

  bool open() const { return primary_; }
  std::int32_t pitch() const { return pitch_; }
  // The back buffer's bytes, pitch padding included.
  std::span<const std::uint8_t> backbuffer() const {
    return {reinterpret_cast<const std::uint8_t*>(back_.data()), back_.size() * 4};
  }
  // The picture shown by the last flip (empty before the first).
  const std::vector<std::uint32_t>& shown() const { return shown_; }

 private:
  class context;

  std::int32_t requestedpitch_;
  std::int32_t pitch_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool primary_ = false;
  bool hasback_ = false;
  std::vector<std::uint32_t> back_;  // height_ rows of pitch_ / 4 pixels
  std::vector<std::uint32_t> shown_;
  std::unique_ptr<context> dc_;
  flipfn flipped_;
};

}  // namespace display
