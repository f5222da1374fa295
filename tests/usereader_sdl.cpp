// The tests read pictures with SDL's decoder, as the Linux programs do.
#include "core/bitmapreader.h"
#include "sdl/sdlbitmap.h"

namespace {

const bool readerinstalled = [] {
  platform::usebitmapreader(platform::sdlreadbitmap);
  return true;
}();

}  // namespace
