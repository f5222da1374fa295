// Reading bitmap files with SDL's BMP decoder, behind the fail-closed header
// check. Install it with platform::usebitmapreader(platform::sdlreadbitmap).
#pragma once

#include <cstdint>

#include "core/bitmapreader.h"
#include "sdl/picturefile.h"

namespace platform {

bitmapresult sdlreadbitmap(const char* filename, rgbimage& out);

// The same for a file already opened with openpicture(), `filesize` bytes long.
bitmapresult sdlreadbitmapfrom(fdholder& fd, std::uint64_t filesize, rgbimage& out);

}  // namespace platform
