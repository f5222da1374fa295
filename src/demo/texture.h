// The wall picture as floating-point texels, and its loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bitmapreader.h"
#include "core/types.h"

struct texturemap {
  std::uint32_t width = 0;  // 0 when empty
  std::uint32_t height = 0;
  // Row-major, row 0 at the top; width*height + 10 texels when loaded.
  std::vector<color4> texels;
  // The same picture as 0x00RRGGBB words when each of the width*height
  // texels is texelof of some bytes; empty otherwise. A quarter of the
  // texels' size, for the vector tracer, which decodes a byte k to the float
  // of k / 255 exactly.
  //
  // Whoever changes texels (or the size) calls packtexture again, or
  // freetexture first: the loader and freetexture keep the two in step, and
  // nothing else does. (The sanitizer build checks it on every frame the
  // vector tracer draws.)
  std::vector<std::uint32_t> rgb8;
};

extern texturemap texture;

// The texel of an 8-bit pixel: each channel / 255, stored as a float; w = 1.
color4 texelof(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The texel of a packed word 0x00RRGGBB: texelof of its three low bytes (the
// top byte is not read).
color4 texelofword(std::uint32_t word);

// Fills tex.rgb8 from tex.texels if every one of the width*height texels is
// texelof of some bytes, to the bit (so -0, 0.5 or not-a-number channels, or
// w other than 1, leave it out); otherwise empties it.
void packtexture(texturemap& tex);

// The index of the first of texels[0, count) that is not texelof of the
// bytes of its word in rgb8[0, count) (0x00RRGGBB), to the bit; count when
// every one is.
std::size_t firstunpacked(const color4* texels, const std::uint32_t* rgb8, std::size_t count);

// Makes `tex` the picture in `image` (texels and their packed copy) and
// frees the picture's bytes once the texels are made. Looks at
// platform::readabandoned() between rows: when the read is abandoned it
// stops, leaves `tex` and `image` empty and returns false.
bool maketexture(platform::rgbimage& image, texturemap& tex);

// Reads the picture file `filename` into `tex`, which is emptied first, and
// logs nothing: the result says what became of it. An abandoned read
// (platform::abandonreadswhen) leaves `tex` empty and reads as unreadable
// with the detail "abandoned".
platform::bitmapresult readbackground(const char* filename, texturemap& tex);

// The log records of a file readbackground() gave no picture for: the size
// limits it broke, or "hbm is NULL" and, for a file that is there, why it
// was refused.
void logrefusal(const char* filename, const platform::bitmapresult& result);

// Replaces `tex` with the picture in the bitmap file `filename`. On failure the
// texture is left empty and the failure is logged; the demo carries on.
void loadbackground(texturemap& tex, const char* filename);

// Puts the picture in `filename` in place of `tex` if it can be read, and
// returns true; otherwise logs why, as loadbackground does, and leaves `tex`
// as it was.
bool replacebackground(texturemap& tex, const char* filename);

// Frees the texels (and their packed copy) and sets the size to 0.
void freetexture(texturemap& tex);
