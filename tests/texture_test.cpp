// The wall picture's packed copy: packtexture keeps the 0x00RRGGBB words of a
// picture whose every texel is texelof of some bytes, to the bit, and none of
// any other picture; firstunpacked finds where words and texels part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "demo/texture.h"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

color4 withw(color4 c, std::int32_t w) {
  c.w = w;
  return c;
}

// A 5 x 3 picture of texelof texels whose bytes run through 0, 1, 127, 128,
// 254 and 255 in every channel, and the words it must pack to.
struct bytepicture {
  texturemap tex;
  std::vector<std::uint32_t> words;
};

bytepicture makebytepicture() {
  const std::uint8_t bytes[] = {0, 1, 127, 128, 254, 255, 64, 200};
  bytepicture p;
  p.tex.width = 5;
  p.tex.height = 3;
  p.tex.texels.assign(5 * 3 + 10, color4{});
  for (std::size_t i = 0; i < 15; ++i) {
    const std::uint8_t r = bytes[i % 8], g = bytes[(i + 3) % 8], b = bytes[(i * 5) % 8];
    p.tex.texels[i] = texelof(r, g, b);
    p.words.push_back(std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
  }
  return p;
}

TEST(packtexture, packsAPictureOfByteTexels) {
  bytepicture p = makebytepicture();
  packtexture(p.tex);
  EXPECT_EQ(p.tex.rgb8, p.words);
  // Every channel value of a byte, in each channel.
  texturemap all;
  all.width = 256;
  all.height = 1;
  all.texels.assign(256 + 10, color4{});
  std::vector<std::uint32_t> want;
  for (std::uint32_t k = 0; k < 256; ++k) {
    const auto b = static_cast<std::uint8_t>(k);
    const auto c = static_cast<std::uint8_t>(255 - k);
    all.texels[k] = texelof(b, c, b);
    want.push_back(k << 16 | (255 - k) << 8 | k);
  }
  packtexture(all);
  EXPECT_EQ(all.rgb8, want);
}

TEST(packtexture, anyTexelNotOfBytesLeavesItEmpty) {
  const float third = static_cast<float>(3 / 255.0);
  struct spoil {
    const char* what;
    std::size_t at;  // texel index
    color4 texel;
  };
  const spoil cases[] = {
      {"minus zero", 4, color4(-0.0f, 0.0f, 0.0f)},
      {"one half (between 127 and 128)", 7, color4(0.0f, 0.5f, 0.0f)},
      {"not a number", 2, color4(0.0f, 0.0f, nan)},
      {"a float next to a byte's", 9, color4(std::nextafter(third, 1.0f), 0.0f, 0.0f)},
      {"the float below 1", 0, color4(0.0f, std::nextafter(1.0f, 0.0f), 0.0f)},
      {"above 1", 3, color4(0.0f, 0.0f, 1.0000001f)},
      {"negative", 5, color4(-third, 0.0f, 0.0f)},
      {"subnormal", 6, color4(0.0f, 1e-45f, 0.0f)},
      {"infinite", 8, color4(0.0f, 0.0f, std::numeric_limits<float>::infinity())},
      {"w 0", 10, withw(color4(0.0f, 0.0f, 1.0f), 0)},
      {"w 2", 11, withw(color4(0.0f, 0.0f, 1.0f), 2)},
      {"the last texel", 14, color4(0.25f, 0.0f, 0.0f)},
  };
  for (const spoil& c : cases) {
    SCOPED_TRACE(c.what);
    bytepicture p = makebytepicture();
    packtexture(p.tex);
    ASSERT_EQ(p.tex.rgb8, p.words);
    // Changed afterwards and packed again: the old words go.
    p.tex.texels[c.at] = c.texel;
    packtexture(p.tex);
    EXPECT_TRUE(p.tex.rgb8.empty());
  }
}

TEST(packtexture, onlyTheWidthTimesHeightTexelsCount) {
  // The padding past the picture is never sampled: anything there packs.
  bytepicture p = makebytepicture();
  p.tex.texels[15] = withw(color4(-1.0f, nan, 0.5f), 0);
  packtexture(p.tex);
  EXPECT_EQ(p.tex.rgb8, p.words);

  // No picture, or fewer texels than the size claims: nothing to pack.
  texturemap empty;
  empty.rgb8 = {1, 2, 3};
  packtexture(empty);
  EXPECT_TRUE(empty.rgb8.empty());
  bytepicture shortof = makebytepicture();
  shortof.tex.texels.resize(14);
  shortof.tex.rgb8 = shortof.words;
  packtexture(shortof.tex);
  EXPECT_TRUE(shortof.tex.rgb8.empty());
}

TEST(packtexture, firstunpackedFindsTheFirstTexelThatDiffers) {
  bytepicture p = makebytepicture();
  const color4* texels = p.tex.texels.data();
  EXPECT_EQ(firstunpacked(texels, p.words.data(), 15), 15u);
  struct change {
    std::size_t at;
    std::uint32_t word;  // in place of the texel's
  };
  // A channel's byte one off, the channels swapped, a top byte set.
  const change cases[] = {
      {0, p.words[0] ^ 1u},
      {6, p.words[6] ^ 0x010000u},
      {13, (p.words[13] & 0xFFu) << 16 | (p.words[13] & 0xFF00u) | (p.words[13] >> 16)},
      {3, p.words[3] | 0x01000000u},
  };
  for (const change& c : cases) {
    if (c.word == p.words[c.at]) continue;  // a swap of equal bytes changes nothing
    std::vector<std::uint32_t> words = p.words;
    words[c.at] = c.word;
    EXPECT_EQ(firstunpacked(texels, words.data(), 15), c.at) << std::hex << c.word;
  }
  // A texel changed under its word: -0 for +0.
  p.tex.texels[9].r = p.tex.texels[9].r == 0.0f ? -0.0f : 0.0f;
  EXPECT_EQ(firstunpacked(texels, p.words.data(), 15), 9u);
}

}  // namespace
