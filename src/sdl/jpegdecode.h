// Decoding a JPEG held whole in memory with libjpeg-turbo, to 8-bit RGB.
#pragma once

#include <cstdint>
#include <span>

#include "core/bitmapreader.h"

namespace platform {

// Decodes `file`, a JPEG whose header checkimageheader() has accepted as
// width x height, into `out`. A file with more scans than maxjpegscans is
// refused before decoding; libjpeg's warnings of missing or corrupt data
// refuse it too, as its errors do, and so does readabandoned() becoming true
// (detail "abandoned"). On failure returns false with result.detail set (no
// "JPEG: " in front) and `out` empty; on success result.status is ok.
bool decodejpeg(std::span<const unsigned char> file, std::uint64_t width, std::uint64_t height,
                rgbimage& out, bitmapresult& result);

}  // namespace platform
