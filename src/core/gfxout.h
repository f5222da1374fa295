// Display output: converts the floating-point frame into 32-bit pixels in the
// back buffer, lends a drawing context for the frame-rate text, and flips.
//
// Free functions over one static state, opened on a display::window. After a
// failed init every call leaves the missing surfaces alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types.h"
#include "core/window.h"

namespace gfxout {

void init(display::window* window, std::uint32_t width, std::uint32_t height);
void release();
void copy(const color4* src);
// Puts a frame already converted (width x height pixel words, rows one after
// another) into the back buffer: a plain copy. A back buffer that cannot be
// locked is logged as copy logs it.
void show(const std::uint32_t* words);
void flip();
display::drawcontext* getdc();
void releasedc(display::drawcontext* dc);
bool lock(std::uint32_t*& bits, std::int32_t& pitch);
void unlock();

// Width and height set by the last successful init (0 before).
std::uint32_t width();
std::uint32_t height();

// One channel in 0..1 to its 8-bit value: times 255.0 in double precision,
// rounded to nearest with ties to even.
std::uint32_t channel(float c);
// One colour to the pixel word (R << 16) | (G << 8) | B; w is not read.
std::uint32_t pixel(const color4& c);
// Converts a width x height frame into rows `pitch` bytes apart; the bytes of
// each destination row past its width*4th are left untouched.
void convert(const color4* src, std::uint32_t width, std::uint32_t height, std::uint32_t* bits,
             std::int32_t pitch);
// Converts the `count` pixels src[0], src[stride], src[2 * stride], ... into
// dst[0], dst[stride], ...; the words between are left untouched. The same
// bits as convert.
void convertspan(const color4* src, std::size_t stride, std::size_t count, std::uint32_t* dst);

}  // namespace gfxout
