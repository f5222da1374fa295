// Reading bitmap files with GDI's LoadImageA, behind the fail-closed header
// check. Install it with platform::usebitmapreader(platform::win32readbitmap).
#pragma once

#include "core/bitmapreader.h"

namespace platform {

bitmapresult win32readbitmap(const char* filename, rgbimage& out);

}  // namespace platform
