// The wall picture as floating-point texels, and its loader.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"

struct texturemap {
  std::uint32_t width = 0;  // 0 when empty
  std::uint32_t height = 0;
  // Row-major, row 0 at the top; width*height + 10 texels when loaded.
  std::vector<color4> texels;
};

extern texturemap texture;

// The texel of an 8-bit pixel: each channel / 255, stored as a float; w = 1.
color4 texelof(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Replaces `tex` with the picture in the bitmap file `filename`. On failure the
// texture is left empty and the failure is logged; the demo carries on.
void loadbackground(texturemap& tex, const char* filename);

// Puts the picture in `filename` in place of `tex` if it can be read, and
// returns true; otherwise logs why, as loadbackground does, and leaves `tex`
// as it was.
bool replacebackground(texturemap& tex, const char* filename);

// Frees the texels and sets the size to 0.
void freetexture(texturemap& tex);
