// The water scene as an OpenGL ES fragment shader: the way a graphics
// programmer would write it for a GPU, and what Mesa's llvmpipe runs on a
// machine without one. One fragment per pixel casts the same ray as the demo's
// tracer (camera basis, water plane, the six rings' bump, mirror to the wall,
// texel with the same column wrap) in single precision: the same picture up to
// rounding, not the exact one.
//
// Free functions over one static state (program, wall texture, framebuffer
// object); they need the current context of glcontext::open().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demo/passframe.h"

namespace watershader {

// Compiles the program, uploads the wall picture of `f` (as 8-bit texels) and
// makes the 320 x 240 RGBA framebuffer the frames are drawn into. False, with
// the reason in error(), on failure.
bool init(const passframe& f);
const std::string& error();

// Sets the per-frame uniforms from `f` (camera, target, wall, rings) and
// draws one frame. The texture is the one init() uploaded.
void draw(const passframe& f);

// Reads the frame back, as a program that shows it must: 320 x 240 RGBA
// bytes, bottom row first. Waits for the drawing to finish.
void readback(std::vector<std::uint8_t>& rgba);

// `rgba` as readback() gives it, turned into the display's pixel words
// ((R << 16) | (G << 8) | B), top row first like the demo's frame.
std::vector<std::uint32_t> pixelwords(const std::vector<std::uint8_t>& rgba);

// Deletes the program, texture and framebuffer.
void release();

}  // namespace watershader
