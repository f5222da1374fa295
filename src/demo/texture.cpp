#include "demo/texture.h"

#include <cstddef>
#include <string>
#include <utility>

#include "core/bitmapreader.h"
#include "core/errorlog.h"

texturemap texture;

color4 texelof(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return color4(static_cast<float>(r / 255.0), static_cast<float>(g / 255.0),
                static_cast<float>(b / 255.0));
}

void freetexture(texturemap& tex) {
  tex.texels.clear();
  tex.texels.shrink_to_fit();
  tex.width = 0;
  tex.height = 0;
}

void loadbackground(texturemap& tex, const char* filename) {
  freetexture(tex);

  platform::rgbimage image;
  const platform::bitmapresult result = platform::readbitmap(filename, image);
  if (result.status == platform::bitmapstatus::toolarge) {
    logerr("background too large: " + std::to_string(result.width) + "x" +
           std::to_string(result.height) + " pixels claimed, at most " +
           std::to_string(platform::maxbitmappixels) + " pixels and " +
           std::to_string(platform::maxbitmapside) + " a side");
    return;
  }
  if (result.status != platform::bitmapstatus::ok) {
    logerr("hbm is NULL");
    // A file that is there but refused gets a second record saying why; a
    // missing picture is an ordinary set-up and says nothing more.
    if (result.present) logerr(std::string(filename) + " refused: " + result.detail);
    return;
  }

  const std::size_t count = std::size_t{image.width} * image.height;
  tex.texels.assign(count + 10, color4{});
  tex.width = image.width;
  tex.height = image.height;
  const std::uint8_t* p = image.rgb.data();
  for (std::size_t i = 0; i < count; ++i, p += 3) tex.texels[i] = texelof(p[0], p[1], p[2]);
}

bool replacebackground(texturemap& tex, const char* filename) {
  texturemap fresh;
  loadbackground(fresh, filename);
  if (fresh.width == 0) return false;
  std::swap(tex, fresh);
  return true;
}
