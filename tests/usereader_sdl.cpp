// The tests read pictures with the programs' reader: bitmaps with SDL's
// decoder, the compressed formats with SDL_image.
#include "core/bitmapreader.h"
#include "sdl/sdlimage.h"

namespace {

const bool readerinstalled = [] {
  platform::usebitmapreader(platform::sdlreadpicture);
  return true;
}();

}  // namespace
