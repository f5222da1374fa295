// Reading the wall picture in any format the programs take: bitmaps through
// the fail-closed bitmap reader (sdlbitmap.h); PNG, JPEG and WebP, read whole
// into memory once, after their header check (core/imageheader.h), through
// libpng, libjpeg-turbo and SDL_image respectively; GIF and TIFF recognised
// and refused, never handed to a decoder. Install it with
// platform::usebitmapreader(platform::sdlreadpicture).
#pragma once

#include "core/bitmapreader.h"

namespace platform {

// The format is told by the file's first bytes, not by its name. A file
// that is none of the formats is refused as "not a picture in a format this
// program reads (BMP, PNG, JPEG, WebP)".
bitmapresult sdlreadpicture(const char* filename, rgbimage& out);

}  // namespace platform
