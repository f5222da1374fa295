// Reading bitmap files with SDL's BMP decoder, behind the fail-closed header
// check. Install it with platform::usebitmapreader(platform::sdlreadbitmap).
#pragma once

#include "core/bitmapreader.h"

namespace platform {

bitmapresult sdlreadbitmap(const char* filename, rgbimage& out);

}  // namespace platform
