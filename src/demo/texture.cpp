#include "demo/texture.h"

#include <array>
#include <bit>
#include <cstddef>
#include <string>
#include <utility>

#include "core/bitmapreader.h"
#include "core/errorlog.h"

texturemap texture;

namespace {

float channelof(std::uint8_t k) {
  return static_cast<float>(k / 255.0);
}

// The bits of texelof's channel for each byte.
const std::array<std::uint32_t, 256> channelbits = [] {
  std::array<std::uint32_t, 256> bits{};
  for (std::size_t k = 0; k < bits.size(); ++k)
    bits[k] = std::bit_cast<std::uint32_t>(channelof(static_cast<std::uint8_t>(k)));
  return bits;
}();

// The byte whose channel has exactly the bits of c, or -1 when none has.
// c * 255 rounds to the candidate byte (a texel's channel is within 2^-24
// of k / 255); the bits then decide, so -0, values between the bytes' and
// not-a-number fail.
int byteof(float c) {
  if (!(c >= 0.0f && c <= 1.0f)) return -1;
  const int k = static_cast<int>(c * 255.0 + 0.5);
  return std::bit_cast<std::uint32_t>(c) == channelbits[static_cast<std::size_t>(k)] ? k : -1;
}

std::uint32_t wordof(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
}

}  // namespace

color4 texelof(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return color4(channelof(r), channelof(g), channelof(b));
}

color4 texelofword(std::uint32_t word) {
  return texelof(static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                 static_cast<std::uint8_t>(word));
}

void packtexture(texturemap& tex) {
  const std::size_t count = std::size_t{tex.width} * tex.height;
  tex.rgb8.clear();
  if (count == 0 || tex.texels.size() < count) return;
  std::vector<std::uint32_t> words(count);
  for (std::size_t i = 0; i < count; ++i) {
    const color4& t = tex.texels[i];
    const int r = byteof(t.r), g = byteof(t.g), b = byteof(t.b);
    if (r < 0 || g < 0 || b < 0 || t.w != 1) return;
    words[i] = wordof(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                      static_cast<std::uint8_t>(b));
  }
  tex.rgb8 = std::move(words);
}

std::size_t firstunpacked(const color4* texels, const std::uint32_t* rgb8, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const color4& t = texels[i];
    const color4 want = texelofword(rgb8[i]);
    if (rgb8[i] >> 24 != 0 ||
        std::bit_cast<std::uint32_t>(t.r) != std::bit_cast<std::uint32_t>(want.r) ||
        std::bit_cast<std::uint32_t>(t.g) != std::bit_cast<std::uint32_t>(want.g) ||
        std::bit_cast<std::uint32_t>(t.b) != std::bit_cast<std::uint32_t>(want.b) || t.w != want.w)
      return i;
  }
  return count;
}

void freetexture(texturemap& tex) {
  tex.texels.clear();
  tex.texels.shrink_to_fit();
  tex.rgb8.clear();
  tex.rgb8.shrink_to_fit();
  tex.width = 0;
  tex.height = 0;
}

void logrefusal(const char* filename, const platform::bitmapresult& result) {
  if (result.status == platform::bitmapstatus::toolarge) {
    logerr("background too large: " + std::to_string(result.width) + "x" +
           std::to_string(result.height) + " pixels claimed, at most " +
           std::to_string(platform::maxbitmappixels) + " pixels and " +
           std::to_string(platform::maxbitmapside) + " a side");
    return;
  }
  logerr("hbm is NULL");
  // A file that is there but refused gets a second record saying why; a
  // missing picture is an ordinary set-up and says nothing more.
  if (result.present) logerr(std::string(filename) + " refused: " + result.detail);
}

bool maketexture(platform::rgbimage& image, texturemap& tex) {
  freetexture(tex);
  // Every texel is texelof of the file's bytes: the packed copy is those
  // bytes. It is made first, so that the picture's bytes can go before the
  // texels, four times their size, are made from it.
  //
  // The blocks are filled row by row as they are made, not cleared first, so
  // that a large picture's memory is first touched in the loops below, which
  // a reader no longer wanted leaves within a row.
  const std::size_t width = image.width;
  const std::size_t height = image.height;
  const std::size_t count = width * height;
  tex.rgb8.reserve(count);
  const std::uint8_t* p = image.rgb.data();
  for (std::size_t row = 0; row < height; ++row) {
    if (platform::readabandoned()) {
      freetexture(tex);
      image = platform::rgbimage{};
      return false;
    }
    for (std::size_t x = 0; x < width; ++x, p += 3) tex.rgb8.push_back(wordof(p[0], p[1], p[2]));
  }
  image = platform::rgbimage{};

  tex.texels.reserve(count + 10);
  const std::uint32_t* word = tex.rgb8.data();
  for (std::size_t row = 0; row < height; ++row) {
    if (platform::readabandoned()) {
      freetexture(tex);
      return false;
    }
    for (std::size_t x = 0; x < width; ++x, ++word) tex.texels.push_back(texelofword(*word));
  }
  tex.texels.resize(count + 10);
  tex.width = static_cast<std::uint32_t>(width);
  tex.height = static_cast<std::uint32_t>(height);
  return true;
}

platform::bitmapresult readbackground(const char* filename, texturemap& tex) {
  freetexture(tex);
  platform::rgbimage image;
  platform::bitmapresult result = platform::readbitmap(filename, image);
  if (result.status != platform::bitmapstatus::ok) return result;
  if (!maketexture(image, tex)) {
    result.status = platform::bitmapstatus::unreadable;
    result.detail = "abandoned";
  }
  return result;
}

void loadbackground(texturemap& tex, const char* filename) {
  const platform::bitmapresult result = readbackground(filename, tex);
  if (result.status != platform::bitmapstatus::ok) logrefusal(filename, result);
}

bool replacebackground(texturemap& tex, const char* filename) {
  texturemap fresh;
  loadbackground(fresh, filename);
  if (fresh.width == 0) return false;
  std::swap(tex, fresh);
  return true;
}
