// Reading the wall picture in any format the programs take: bitmaps through
// the fail-closed bitmap reader (sdlbitmap.h), PNG, JPEG, GIF and WebP through
// SDL_image after their header check (core/imageheader.h). Install it with
// platform::usebitmapreader(platform::sdlreadpicture).
#pragma once

#include "core/bitmapreader.h"

namespace platform {

// The format is told by the file's first bytes, not by its name. Anything
// that is none of the compressed formats goes to the bitmap reader, which
// refuses what is not a bitmap.
bitmapresult sdlreadpicture(const char* filename, rgbimage& out);

}  // namespace platform
