// SDL2_gfx draws text through an SDL_Renderer and caches one texture per
// glyph for the renderer that first drew it (SDL2_gfx 1.0.4). To keep that
// cache valid, one software renderer on one scratch surface lives for the
// whole process; the text is drawn there and blitted into the back buffer.
#include "display/textdraw.h"

#include <SDL.h>
#include <SDL2_gfxPrimitives.h>

#include <algorithm>
#include <string>

namespace display {
namespace {

constexpr int scratchwidth = 1024;

struct textlayer {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
};

textlayer& layer() {
  static textlayer t = [] {
    textlayer made;
    made.surface =
        SDL_CreateRGBSurfaceWithFormat(0, scratchwidth, textboxheight, 32, SDL_PIXELFORMAT_RGB888);
    if (made.surface != nullptr) made.renderer = SDL_CreateSoftwareRenderer(made.surface);
    return made;
  }();
  return t;
}

}  // namespace

void drawtext(std::uint32_t* bits, std::int32_t pitch, int width, int height, int x, int y,
              std::string_view text) {
  textlayer& t = layer();
  if (t.renderer == nullptr || bits == nullptr) return;

  const int fit = (scratchwidth - 2 * textpadding) / textcellsize;
  const std::string line(text.substr(0, static_cast<std::size_t>(fit)));
  const int boxw = textboxwidth(static_cast<int>(line.size()));

  boxRGBA(t.renderer, 0, 0, static_cast<Sint16>(boxw - 1), textboxheight - 1, 255, 255, 255, 255);
  stringRGBA(t.renderer, textpadding, textpadding, line.c_str(), 0, 0, 0, 255);

  SDL_Surface* target =
      SDL_CreateRGBSurfaceWithFormatFrom(bits, width, height, 32, pitch, SDL_PIXELFORMAT_RGB888);
  if (target == nullptr) return;
  SDL_Rect from{0, 0, boxw, textboxheight};
  SDL_Rect to{x, y, boxw, textboxheight};
  SDL_SetSurfaceBlendMode(t.surface, SDL_BLENDMODE_NONE);
  SDL_BlitSurface(t.surface, &from, target, &to);
  SDL_FreeSurface(target);
}

}  // namespace display
