// The headers of the compressed picture formats the wall takes besides
// bitmaps (PNG, JPEG, GIF, WebP), read and judged before any decoder sees the
// file. Plain C++: no platform or library headers.
//
// As with bitmaps the check fails closed. A file passes only if its size was
// read from its header, is within maxbitmappixels and maxbitmapside, and the
// fields that decide the layout are ones the format defines. It must also be
// long enough for its size: even the best compression needs some bytes per
// pixel, so a file that claims more pixels than its length could encode is
// refused. A few hostile bytes can thus never make a decoder set aside more
// than a fixed multiple of the file's own size.
//
// - PNG: the IHDR chunk that must come first; a valid bit depth and colour
//   type, compression and filter method 0, interlace 0 or 1. Deflate gives
//   at most 1032 bytes for every byte of input, so the filtered rows may
//   take at most 1032 bytes for each byte of the file.
// - JPEG: the first frame header (SOFn), found by walking the marker segments
//   from the start within the first imageheaderbytes; 1, 3 or 4 components;
//   a height given only later (DNL) is refused. Huffman coding needs a bit
//   for every 8x8 block; at most 4096 pixels for each byte of the file.
//   The time a JPEG costs is bounded apart from that (jpegscansfit).
// - GIF: the logical screen and the first image's descriptor, past the
//   colour table and any extension blocks; each at most 4096 pixels for every
//   byte of the file (LZW gives at most about 2730 bytes for each byte in).
// - WebP: the size in the VP8, VP8L or VP8X chunk that follows the RIFF
//   header; at most 32768 pixels for every byte of the file.
// - TIFF is recognised and refused: its size stands wherever the file puts
//   its directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/bitmapheader.h"

namespace platform {

enum class imageformat { unknown, bmp, png, jpeg, gif, webp, tiff };

// What the first bytes of a file say it is, from its signature.
imageformat sniffimage(std::span<const unsigned char> start);

// "PNG", "JPEG", ...
const char* formatname(imageformat format);

// Bytes from the start of a file that the checks read: a JPEG's frame header
// comes after its metadata (Exif with a thumbnail, colour profile, XMP),
// which in photos from cameras and phones takes up to a few hundred kB.
inline constexpr std::size_t imageheaderbytes = std::size_t{1} << 20;

// Judges a file of `format` (anything but bmp) whose first bytes are `start`
// (up to imageheaderbytes; fewer only when the file is that short) and whose
// length is `filesize` bytes. On ok, header.width and header.height hold the
// size of the picture the decoder gives.
headerverdict checkimageheader(imageformat format, std::span<const unsigned char> start,
                               std::uint64_t filesize);

// A PNG is decoded only from a whole copy in memory whose chunks have been
// walked first: every chunk's length within the format's limit and the chunk
// within the file, through IEND. A file cut short is thus refused as such
// before any decoder reads it. Returns "" when they are, else why not.
std::string pngchunksfit(std::span<const unsigned char> file);

// PNG files larger than this are not read into memory (nor decoded).
inline constexpr std::uint64_t largestpngfile = std::uint64_t{1} << 30;

// JPEG and WebP files larger than this are not read into memory (nor
// decoded). Real photos of the largest size allowed (2^25 pixels) take a few
// tens of MB in either; only noise coded at its longest comes near the limit.
inline constexpr std::uint64_t largestjpegfile = std::uint64_t{256} << 20;
inline constexpr std::uint64_t largestwebpfile = std::uint64_t{256} << 20;

// The largest file of `format` that is read whole to be decoded; 0 for the
// formats that are never decoded (their headers are judged, then refused).
std::uint64_t largestfile(imageformat format);

// A progressive JPEG is decoded scan by scan, and every scan walks every 8x8
// block of its components again, whether its data holds anything or not: a
// few bytes of scan header cost a pass over the whole picture. The header
// check bounds the picture, this bounds the passes. Real files have about 10
// scans (libjpeg's progressive colour files 10, grey ones 6); a file with more than maxjpegscans is
// refused before it is decoded, and the decoder stops at the same count should it find more than
// this walk.
inline constexpr std::size_t maxjpegscans = 100;

// The number of scans (SOS markers) in a JPEG: the marker segments are
// walked from the start, and the entropy-coded data after each scan header
// is stepped through for the next marker (a 0xFF not followed by 0, 0xFF or
// a restart code), the way the decoder finds it. Linear in the file's length.
std::size_t jpegscans(std::span<const unsigned char> file);

// "" when the JPEG in `file` has at most maxjpegscans scans, else why not.
std::string jpegscansfit(std::span<const unsigned char> file);

}  // namespace platform
