// Reading the wall picture in the web build, where there is neither SDL nor
// GDI: bitmaps by the project's own decoder (bmpdecode.h) after the same
// fail-closed checks as on the desktop; PNG, read whole into memory within
// its file-size limit and after its header checks (core/imageheader.h), by
// stb_image; GIF recognised and refused as on the desktop; JPEG recognised
// and refused (this stb_image reads outside its tables on some damaged JPEG
// files); WebP recognised and refused (no WebP decoder is built for the
// web). Bitmaps and PNG files give the same 8-bit RGB as on Linux. Install it
// with platform::usebitmapreader(platform::webreadpicture).
#pragma once

#include <cstdint>

#include "core/bitmapreader.h"

namespace platform {

// The format is told by the file's first bytes, not by its name. A file
// that is none of the formats is refused as "not a picture in a format this
// program reads (BMP, PNG)".
bitmapresult webreadpicture(const char* filename, rgbimage& out);

// The bytes the wall spends on a picture of `pixels` pixels from a file of
// `filesize` bytes, at its peak while loading: the file, the decoder's
// output and working rows, the texels and their packed copy.
std::uint64_t picturecost(std::uint64_t pixels, std::uint64_t filesize);

}  // namespace platform
