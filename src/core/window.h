// The seam between the display module `gfxout` and whatever shows its pictures.
//
// A `window` is what the application hands to the demo: the SDL window of the
// real program, or an in-memory one for tests and the replay tool. `gfxout`
// opens its surfaces through it, locks the back buffer, borrows a drawing
// context for text, and flips.
#pragma once

#include <cstdint>
#include <string_view>

namespace display {

// Something to draw text into the back buffer through, between copy and flip.
class drawcontext {
 public:
  virtual ~drawcontext() = default;
  // Draws `text` with its top-left corner at (x, y): black glyphs on an
  // opaque white box, as a plain text-out call would.
  virtual void textout(int x, int y, std::string_view text) = 0;
};

class window {
 public:
  virtual ~window() = default;

  // Makes the visible surface for a width x height picture; false on failure.
  virtual bool createprimary(std::uint32_t width, std::uint32_t height) = 0;
  // Makes the back buffer that copy writes and flip shows; false on failure.
  virtual bool attachback() = 0;
  // Drops whatever surfaces exist; safe when none do.
  virtual void destroy() = 0;

  // Locks the back buffer for writing: 32-bit pixels, `pitch` bytes per row.
  virtual bool lock(std::uint32_t*& bits, std::int32_t& pitch) = 0;
  virtual void unlock() = 0;
  // Shows the back buffer.
  virtual void flip() = 0;
  // A drawing context on the back buffer, or nullptr.
  virtual drawcontext* getdc() = 0;
  virtual void releasedc(drawcontext* dc) = 0;
};

}  // namespace display
