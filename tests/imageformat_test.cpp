// The wall picture in the compressed formats: their header checks, real
// files written by ImageMagick against the bitmap of the same picture, and
// hostile headers refused before a decoder sets memory aside.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bitmapreader.h"
#include "core/errorlog.h"
#include "core/imageheader.h"
#include "demo/texture.h"
#include "sdlallocwatch.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using platform::bitmapstatus;
using platform::imageformat;
using bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// Building headers by hand.

void putbe16(bytes& b, std::uint32_t v) {
  b.push_back(static_cast<unsigned char>(v >> 8));
  b.push_back(static_cast<unsigned char>(v));
}
void putbe32(bytes& b, std::uint32_t v) {
  putbe16(b, v >> 16);
  putbe16(b, v & 0xFFFF);
}
void putle16(bytes& b, std::uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void putle32(bytes& b, std::uint32_t v) {
  putle16(b, v & 0xFFFF);
  putle16(b, v >> 16);
}
bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
bytes cut(bytes b, std::size_t size) {
  b.resize(std::min(b.size(), size));
  return b;
}
bytes padded(bytes b, std::size_t size) {
  b.resize(std::max(b.size(), size), 0);
  return b;
}

// A PNG signature and IHDR chunk (CRC left 0: the check does not read it),
// padded with zeros to `size` bytes.
bytes png(std::uint32_t w, std::uint32_t h, unsigned depth = 8, unsigned colour = 2,
          std::size_t size = 100, unsigned interlace = 0, const char* type = "IHDR") {
  bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  putbe32(b, 13);
  b.insert(b.end(), type, type + 4);
  putbe32(b, w);
  putbe32(b, h);
  b.insert(b.end(), {static_cast<unsigned char>(depth), static_cast<unsigned char>(colour), 0, 0,
                     static_cast<unsigned char>(interlace)});
  putbe32(b, 0);
  return padded(b, size);
}

// A JPEG marker segment: FF, code, length, `payload` bytes.
bytes segment(unsigned code, std::size_t payload, unsigned char fill = 0) {
  bytes b = {0xFF, static_cast<unsigned char>(code)};
  putbe16(b, static_cast<std::uint32_t>(payload + 2));
  b.insert(b.end(), payload, fill);
  return b;
}
bytes sof(unsigned code, std::uint32_t w, std::uint32_t h, unsigned components = 3) {
  bytes b = {0xFF, static_cast<unsigned char>(code)};
  putbe16(b, 8 + 3 * components);
  b.push_back(8);
  putbe16(b, h);
  putbe16(b, w);
  b.push_back(static_cast<unsigned char>(components));
  for (unsigned i = 0; i < components; ++i)
    b.insert(b.end(), {static_cast<unsigned char>(i + 1), 0x11, 0});
  return b;
}
const bytes soi = {0xFF, 0xD8};
const bytes eoi = {0xFF, 0xD9};
const bytes app0 = segment(0xE0, 14, 'J');

// The pieces of a progressive grey JPEG made by hand: a quantisation table of
// ones, a Huffman table with the one code "0" for `symbol` (class 0 DC, 1 AC),
// and a scan header for coefficients ss..se of component 1.
bytes dqt() {
  bytes b = {0xFF, 0xDB};
  putbe16(b, 67);
  b.push_back(0);
  b.insert(b.end(), 64, 1);
  return b;
}
bytes dht(unsigned tableclass, unsigned char symbol) {
  bytes b = {0xFF, 0xC4};
  putbe16(b, 20);
  b.push_back(static_cast<unsigned char>(tableclass << 4));
  b.push_back(1);  // one code of length 1
  b.insert(b.end(), 15, 0);
  b.push_back(symbol);
  return b;
}
bytes sos(unsigned ss, unsigned se) {
  bytes b = {0xFF, 0xDA};
  putbe16(b, 8);
  b.insert(b.end(),
           {1, 1, 0x00, static_cast<unsigned char>(ss), static_cast<unsigned char>(se), 0});
  return b;
}
// `count` copies of the bit string `bits` as entropy-coded data: packed from
// the high bit, the last byte padded with ones, every 0xFF stuffed with 0.
bytes entropy(const std::string& bits, std::size_t count) {
  bytes b;
  unsigned acc = 0, n = 0;
  const auto put = [&](unsigned bit) {
    acc = acc << 1 | bit;
    if (++n < 8) return;
    b.push_back(static_cast<unsigned char>(acc));
    if (acc == 0xFF) b.push_back(0);
    acc = n = 0;
  };
  for (std::size_t i = 0; i < count; ++i)
    for (char c : bits) put(c == '1' ? 1 : 0);
  while (n != 0) put(1);
  return b;
}
// A w x h grey progressive JPEG of `scans` scans: a DC scan, then AC scans of
// coefficients 1..63 again and again. `coded`: each scan codes every block
// (DC difference 0, then runs of empty blocks: symbol 0xE0 is a run of 2^14
// blocks), so the picture is a flat mid-grey and libjpeg has nothing to warn
// of; else every scan is a bare header, which libjpeg fills with zeros.
bytes progressivegrey(std::uint32_t w, std::uint32_t h, std::size_t scans, bool coded) {
  const std::size_t blocks = std::size_t{(w + 7) / 8} * ((h + 7) / 8);
  bytes b = soi + dqt() + sof(0xC2, w, h, 1) + dht(0, 0x00) + dht(1, 0xE0) + sos(0, 0);
  if (coded) b = b + entropy("0", blocks);
  const bytes ac = coded ? entropy("000000000000000", (blocks + 16383) / 16384) : bytes{};
  for (std::size_t i = 1; i < scans; ++i) b = b + sos(1, 63) + ac;
  return b + eoi;
}

// A GIF: header, logical screen (global table of 2 colours), then `blocks`.
bytes gif(std::uint32_t sw, std::uint32_t sh, const bytes& blocks, std::size_t size = 0) {
  bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  putle16(b, sw);
  putle16(b, sh);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  return padded(b + blocks, size);
}
bytes descriptor(std::uint32_t w, std::uint32_t h) {
  bytes b = {0x2C, 0, 0, 0, 0};
  putle16(b, w);
  putle16(b, h);
  b.push_back(0);
  b.insert(b.end(), {2, 2, 0x44, 0x01, 0, 0x3B});  // a little LZW data and the trailer
  return b;
}
const bytes comment = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};

// A WebP: RIFF header, then a chunk of `tag` whose first bytes are `head`.
bytes webp(const char* tag, const bytes& head, std::size_t size = 64) {
  bytes b = {'R', 'I', 'F', 'F'};
  putle32(b, static_cast<std::uint32_t>(size - 8));
  b.insert(b.end(), {'W', 'E', 'B', 'P'});
  b.insert(b.end(), tag, tag + 4);
  putle32(b, static_cast<std::uint32_t>(size - 20));
  return padded(b + head, size);
}
bytes vp8(std::uint32_t w, std::uint32_t h) {
  bytes b = {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A};
  putle16(b, w);
  putle16(b, h);
  return b;
}
bytes vp8l(std::uint32_t w, std::uint32_t h) {
  bytes b = {0x2F};
  putle32(b, (w - 1) | ((h - 1) << 14));
  return b;
}
bytes vp8x(std::uint32_t w, std::uint32_t h) {
  bytes b = {0, 0, 0, 0};
  for (std::uint32_t v : {w - 1, h - 1})
    b.insert(b.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                       static_cast<unsigned char>(v >> 16)});
  return b;
}

TEST(imageheader, signaturesTellTheFormat) {
  const struct {
    bytes start;
    imageformat format;
  } cases[] = {
      {{'B', 'M', 0, 0}, imageformat::bmp},
      {png(1, 1), imageformat::png},
      {{0xFF, 0xD8, 0xFF, 0xE0}, imageformat::jpeg},
      {{0xFF, 0xD8, 0xFE}, imageformat::unknown},
      {{'G', 'I', 'F', '8', '7', 'a'}, imageformat::gif},
      {{'G', 'I', 'F', '8', '9', 'a'}, imageformat::gif},
      {{'G', 'I', 'F', '8', '8', 'a'}, imageformat::unknown},
      {webp("VP8 ", vp8(1, 1)), imageformat::webp},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, imageformat::unknown},
      {{'I', 'I', 42, 0}, imageformat::tiff},
      {{'M', 'M', 0, 42}, imageformat::tiff},
      {{0x89, 'P', 'N', 'G'}, imageformat::unknown},  // cut inside the signature
      {{}, imageformat::unknown},
      {{'P', '6', '\n'}, imageformat::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.start));
    EXPECT_EQ(platform::sniffimage(c.start), c.format);
  }
}

TEST(imageheader, sizesAreReadAndJudgedFromTheHeaderAlone) {
  const bytes exif = segment(0xE1, 65533, 'x');  // the largest segment there is
  bytes manysegments = soi;
  for (int i = 0; i < 15; ++i) manysegments = manysegments + exif;  // ~983 kB of metadata
  bytes toomanysegments = manysegments + exif;                      // past 1 MiB

  const struct {
    const char* name;
    imageformat format;
    bytes start;
    std::uint64_t filesize;  // 0: the length of `start`
    bitmapstatus status;
    std::uint64_t width, height;  // when the size was read
    const char* detail;           // "" when ok
  } cases[] = {
      // PNG
      {"png_rgb", imageformat::png, png(640, 480), 4096, bitmapstatus::ok, 640, 480, ""},
      {"png_palette_1bit", imageformat::png, png(7, 5, 1, 3), 0, bitmapstatus::ok, 7, 5, ""},
      {"png_grey_16", imageformat::png, png(7, 5, 16, 0), 0, bitmapstatus::ok, 7, 5, ""},
      {"png_interlaced", imageformat::png, png(7, 5, 8, 6, 100, 1), 0, bitmapstatus::ok, 7, 5, ""},
      {"png_65535_square", imageformat::png, png(65535, 65535), 0, bitmapstatus::toolarge, 65535,
       65535, "picture too large"},
      {"png_largest_side_plus_one", imageformat::png, png(32769, 1), 0, bitmapstatus::toolarge,
       32769, 1, "picture too large"},
      {"png_2g_wide", imageformat::png, png(0x80000000u, 1), 0, bitmapstatus::toolarge, 0x80000000u,
       1, "picture too large"},
      {"png_zero_width", imageformat::png, png(0, 5), 0, bitmapstatus::unreadable, 0, 5,
       "picture has no pixels"},
      // 8192x4096 RGB rows take 100 MB; deflate needs at least 97 kB for that.
      {"png_8192x4096_in_100_bytes", imageformat::png, png(8192, 4096), 0, bitmapstatus::unreadable,
       8192, 4096, "compressed data too short for the size the header claims"},
      {"png_8192x4096_in_97_kB", imageformat::png, png(8192, 4096), (4096u * 24577 + 1031) / 1032,
       bitmapstatus::ok, 8192, 4096, ""},
      {"png_8192x4096_one_byte_less", imageformat::png, png(8192, 4096),
       (4096u * 24577 + 1031) / 1032 - 1, bitmapstatus::unreadable, 8192, 4096,
       "compressed data too short for the size the header claims"},
      {"png_cut_in_ihdr", imageformat::png, cut(png(7, 5), 28), 0, bitmapstatus::unreadable, 0, 0,
       "header cut short"},
      {"png_other_chunk_first", imageformat::png, png(7, 5, 8, 2, 100, 0, "tEXt"), 0,
       bitmapstatus::unreadable, 0, 0, "first chunk is not the image header"},
      {"png_colour_type_5", imageformat::png, png(7, 5, 8, 5), 0, bitmapstatus::unreadable, 0, 0,
       "unknown colour type 5"},
      {"png_rgb_4bit", imageformat::png, png(7, 5, 4, 2), 0, bitmapstatus::unreadable, 0, 0,
       "unsupported format: 4 bits with colour type 2"},
      {"png_palette_16bit", imageformat::png, png(7, 5, 16, 3), 0, bitmapstatus::unreadable, 0, 0,
       "unsupported format: 16 bits with colour type 3"},
      {"png_interlace_2", imageformat::png, png(7, 5, 8, 2, 100, 2), 0, bitmapstatus::unreadable, 0,
       0, "unknown interlace method 2"},
      // JPEG
      {"jpeg_baseline", imageformat::jpeg, soi + app0 + sof(0xC0, 640, 480), 4096, bitmapstatus::ok,
       640, 480, ""},
      {"jpeg_progressive_grey", imageformat::jpeg, soi + sof(0xC2, 7, 5, 1), 0, bitmapstatus::ok, 7,
       5, ""},
      {"jpeg_fill_bytes", imageformat::jpeg, soi + bytes{0xFF, 0xFF} + sof(0xC1, 7, 5), 0,
       bitmapstatus::ok, 7, 5, ""},
      {"jpeg_frame_after_983_kB_of_metadata", imageformat::jpeg, manysegments + sof(0xC0, 7, 5), 0,
       bitmapstatus::ok, 7, 5, ""},
      {"jpeg_frame_past_1_MiB", imageformat::jpeg, cut(toomanysegments, 1 << 20),
       toomanysegments.size() + 100, bitmapstatus::unreadable, 0, 0,
       "header not within the first 1048576 bytes"},
      {"jpeg_65535_square", imageformat::jpeg, soi + app0 + sof(0xC0, 65535, 65535), 0,
       bitmapstatus::toolarge, 65535, 65535, "picture too large"},
      {"jpeg_8000x4000_in_a_small_file", imageformat::jpeg, soi + sof(0xC0, 8000, 4000), 7000,
       bitmapstatus::unreadable, 8000, 4000,
       "compressed data too short for the size the header claims"},
      {"jpeg_height_by_dnl", imageformat::jpeg, soi + sof(0xC0, 640, 0), 0,
       bitmapstatus::unreadable, 0, 0, "height given after the picture data (DNL)"},
      {"jpeg_two_components", imageformat::jpeg, soi + sof(0xC0, 7, 5, 2), 0,
       bitmapstatus::unreadable, 0, 0, "unsupported format: 2 components"},
      {"jpeg_scan_before_frame", imageformat::jpeg, soi + segment(0xDA, 10) + sof(0xC0, 7, 5), 0,
       bitmapstatus::unreadable, 0, 0, "no frame header before the picture data"},
      {"jpeg_end_before_frame", imageformat::jpeg, soi + bytes{0xFF, 0xD9}, 0,
       bitmapstatus::unreadable, 0, 0, "no frame header before the picture data"},
      {"jpeg_segment_length_1", imageformat::jpeg, soi + bytes{0xFF, 0xE0, 0, 1}, 0,
       bitmapstatus::unreadable, 0, 0, "marker segment of length 1"},
      {"jpeg_garbage_after_segment", imageformat::jpeg, soi + app0 + bytes{0x12, 0x34}, 0,
       bitmapstatus::unreadable, 0, 0, "marker expected at byte 20"},
      {"jpeg_cut_in_frame", imageformat::jpeg, soi + bytes{0xFF, 0xC0, 0, 17, 8, 0}, 0,
       bitmapstatus::unreadable, 0, 0, "header cut short"},
      {"jpeg_soi_only", imageformat::jpeg, soi, 0, bitmapstatus::unreadable, 0, 0,
       "header cut short"},
      // GIF
      {"gif", imageformat::gif, gif(7, 5, descriptor(7, 5)), 0, bitmapstatus::ok, 7, 5, ""},
      {"gif_after_extensions", imageformat::gif, gif(7, 5, comment + comment + descriptor(7, 5)), 0,
       bitmapstatus::ok, 7, 5, ""},
      {"gif_screen_65535_square", imageformat::gif, gif(65535, 65535, descriptor(7, 5)), 0,
       bitmapstatus::toolarge, 65535, 65535, "picture too large"},
      {"gif_image_65535_square", imageformat::gif, gif(7, 5, descriptor(65535, 65535)), 0,
       bitmapstatus::toolarge, 65535, 65535, "picture too large"},
      {"gif_4000_square_in_100_bytes", imageformat::gif, gif(4000, 4000, descriptor(4000, 4000)),
       100, bitmapstatus::unreadable, 4000, 4000,
       "compressed data too short for the size the header claims"},
      {"gif_no_image", imageformat::gif, gif(7, 5, {0x3B}), 0, bitmapstatus::unreadable, 0, 0,
       "no picture in the file"},
      {"gif_unknown_block", imageformat::gif, gif(7, 5, {0x99}), 0, bitmapstatus::unreadable, 0, 0,
       "unknown block 153"},
      {"gif_cut_in_extension", imageformat::gif, gif(7, 5, {0x21, 0xFE, 10, 'a'}), 0,
       bitmapstatus::unreadable, 0, 0, "header cut short"},
      {"gif_cut_in_screen",
       imageformat::gif,
       {'G', 'I', 'F', '8', '9', 'a', 7, 0},
       0,
       bitmapstatus::unreadable,
       0,
       0,
       "header cut short"},
      // WebP
      {"webp_lossy", imageformat::webp, webp("VP8 ", vp8(640, 480)), 4096, bitmapstatus::ok, 640,
       480, ""},
      {"webp_lossless", imageformat::webp, webp("VP8L", vp8l(7, 5)), 0, bitmapstatus::ok, 7, 5, ""},
      {"webp_extended", imageformat::webp, webp("VP8X", vp8x(7, 5)), 0, bitmapstatus::ok, 7, 5, ""},
      {"webp_extended_16M_wide", imageformat::webp, webp("VP8X", vp8x(1 << 24, 1)), 0,
       bitmapstatus::toolarge, 1 << 24, 1, "picture too large"},
      {"webp_4000_square_in_64_bytes", imageformat::webp, webp("VP8L", vp8l(4000, 4000)), 0,
       bitmapstatus::unreadable, 4000, 4000,
       "compressed data too short for the size the header claims"},
      {"webp_no_start_code", imageformat::webp, webp("VP8 ", {0, 0, 0, 1, 2, 3}), 0,
       bitmapstatus::unreadable, 0, 0, "no key frame start code"},
      {"webp_unknown_chunk", imageformat::webp, webp("ALPH", {}), 0, bitmapstatus::unreadable, 0, 0,
       "unknown first chunk"},
      {"webp_cut_short", imageformat::webp, bytes(16, 0), 0, bitmapstatus::unreadable, 0, 0,
       "header cut short"},
      // TIFF
      {"tiff",
       imageformat::tiff,
       {'I', 'I', 42, 0, 8, 0, 0, 0},
       0,
       bitmapstatus::unreadable,
       0,
       0,
       "TIFF pictures are not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t size = c.filesize != 0 ? c.filesize : c.start.size();
    const platform::headerverdict v = platform::checkimageheader(c.format, c.start, size);
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.detail, c.detail);
    EXPECT_EQ(v.sizeknown, c.width != 0 || c.height != 0);
    if (v.sizeknown) {
      EXPECT_EQ(v.header.width, c.width);
      EXPECT_EQ(v.header.height, c.height);
    }
  }
}

// A PNG is decoded only when its chunks are whole through IEND.
TEST(imageheader, pngChunksMustBeWholeThroughTheEnd) {
  const auto chunk = [](const char* type, std::uint32_t length, std::size_t have) {
    bytes b;
    putbe32(b, length);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), have, 0);
    b.insert(b.end(), 4, 0);  // CRC
    return b;
  };
  const bytes sig = cut(png(1, 1), 8);
  const bytes ihdr = chunk("IHDR", 13, 13);
  const struct {
    const char* name;
    bytes file;
    const char* why;
  } cases[] = {
      {"whole", sig + ihdr + chunk("IDAT", 5, 5) + chunk("IEND", 0, 0), ""},
      {"bytes after the end", sig + ihdr + chunk("IEND", 0, 0) + bytes(5, 7), ""},
      {"no end", sig + ihdr + chunk("IDAT", 5, 5), "file ends inside a chunk"},
      {"cut in a chunk", cut(sig + ihdr + chunk("IDAT", 5, 5) + chunk("IEND", 0, 0), 40),
       "file ends inside a chunk"},
      {"cut in the end chunk", cut(sig + ihdr + chunk("IEND", 0, 0), 40),
       "file ends inside a chunk"},
      {"chunk longer than the file", sig + ihdr + chunk("IDAT", 1000, 5) + chunk("IEND", 0, 0),
       "file ends inside a chunk"},
      {"length past 2^31", sig + ihdr + chunk("IDAT", 0x80000000u, 0), "chunk length out of range"},
      {"largest length", sig + ihdr + chunk("tEXt", 0xFFFFFFFFu, 0), "chunk length out of range"},
      {"signature only", sig, "file ends inside a chunk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::pngchunksfit(c.file), c.why);
  }
}

// Scans are counted the way the decoder finds them: marker segments by their
// length, entropy-coded data up to the next real marker.
TEST(imageheader, jpegScansAreCountedThroughTheEntropyData) {
  const bytes head = soi + dqt() + sof(0xC2, 16, 8, 1) + dht(0, 0) + dht(1, 0xE0);
  // Data with a stuffed 0xFF, a restart marker and fill bytes before the next marker.
  const bytes data = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF, 0xFF};
  bytes scanhead = sos(1, 63);
  scanhead[5] = 0xFF;  // a component selector of 0xFF, then 0xDA: not a marker
  scanhead[6] = 0xDA;
  const struct {
    const char* name;
    bytes file;
    std::size_t scans;
  } cases[] = {
      {"no scan", head + eoi, 0},
      {"one scan", head + sos(0, 0) + data + eoi, 1},
      {"three scans with data",
       head + sos(0, 0) + data + sos(1, 5) + data + sos(6, 63) + data + eoi, 3},
      {"marker bytes inside a segment",
       head + segment(0xE1, 4, 0xFF) + bytes{0xFF, 0xE1, 0, 4, 0xFF, 0xDA} + scanhead + data + eoi,
       1},
      {"tables between scans", head + sos(0, 0) + data + dht(1, 0x00) + sos(1, 63) + eoi, 2},
      {"nothing counted after the end", head + sos(0, 0) + eoi + sos(1, 63) + sos(1, 63), 1},
      {"cut in a scan header", cut(head + sos(0, 0) + sos(1, 63), head.size() + 14), 2},
      {"cut in a segment length", cut(head + sos(0, 0), head.size() + 3), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::jpegscans(c.file), c.scans);
  }
  EXPECT_EQ(platform::jpegscansfit(progressivegrey(16, 8, platform::maxjpegscans, false)), "");
  EXPECT_EQ(platform::jpegscansfit(progressivegrey(16, 8, platform::maxjpegscans + 1, false)),
            "101 scans, at most 100 are decoded");
}

// ---------------------------------------------------------------------------
// Real files.

const std::string& convertpath() {
  static const std::string path = [] {
    std::string out;
    if (std::FILE* p = popen("command -v convert", "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
      pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }();
  return path;
}

bool convert(const std::string& args) {
  const std::string command = "'" + convertpath() + "' " + args + " 2>convert-errors.txt";
  return std::system(command.c_str()) == 0;
}

void writebytes(const fs::path& path, const bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string logtext() {
  return testsupport::readfile(logfilename);
}

bool logmatches(const std::string& log, const std::string& pattern) {
  // "*" in the pattern stands for any run of characters.
  const std::string head = pattern.substr(0, pattern.find('*'));
  const std::size_t at = log.find("\nerr: " + head);
  if (at == std::string::npos) return false;
  if (pattern.find('*') == std::string::npos) return true;
  return log.find(pattern.substr(pattern.find('*') + 1), at) != std::string::npos;
}

class imageformats : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::resetdemo();
    ASSERT_FALSE(convertpath().empty()) << "ImageMagick's convert is needed for these tests";
  }
  void TearDown() override { testsupport::resetdemo(); }

  // The texels the loader makes of `file`, the log checked empty.
  static std::vector<color4> texelsof(const std::string& file, std::uint32_t& w, std::uint32_t& h) {
    logdelete();
    loadbackground(texture, file.c_str());
    EXPECT_EQ(logtext(), "") << file;
    w = texture.width;
    h = texture.height;
    return texture.texels;
  }

  testsupport::scratchdir dir;
};

// Sources, all of 8-bit samples (16-bit ones are cut to their high byte by
// the decoder, where ImageMagick would round them): 7x5 with no symmetry, in eight colours with
// channel values of a whole byte (so that a flip, a mirror or a lost bit shows); a grey one; and
// 16x16 of flat 8x8 blocks, which a JPEG at quality 100 keeps exactly in
// every decoder, since a block with only its mean left is the same for any
// inverse transform.
constexpr const char* rich =
    "-size 7x5 xc:'rgb(128,64,32)' "
    "-fill 'rgb(255,0,0)' -draw 'point 0,0' -fill 'rgb(0,255,0)' -draw 'point 1,0' "
    "-fill 'rgb(0,0,255)' -draw 'point 2,0' -fill 'rgb(128,128,128)' -draw 'point 3,1' "
    "-fill 'rgb(255,255,255)' -draw 'point 4,2' -fill 'rgb(0,0,0)' -draw 'point 5,3' "
    "-fill 'rgb(64,192,250)' -draw 'point 6,0' -fill 'rgb(1,2,254)' -draw 'line 0,4 3,4'";
constexpr const char* grey =
    "-size 7x5 gradient:'rgb(3,3,3)-rgb(250,250,250)' -fill 'rgb(128,128,128)' -draw 'point 6,0' "
    "-colorspace Gray -depth 8";
constexpr const char* blocks =
    "-size 16x16 xc:'rgb(200,40,10)' -fill 'rgb(20,160,240)' -draw 'rectangle 8,0 15,7' "
    "-fill 'rgb(250,250,60)' -draw 'rectangle 0,8 7,15' -fill 'rgb(90,90,90)' "
    "-draw 'rectangle 8,8 15,15'";

struct variant {
  const char* name;
  const char* source;   // convert arguments that draw the picture
  const char* options;  // convert options before the output
  const char* output;   // coder and file name
  bool keepsall;        // the file holds the source's every colour exactly
};

std::ostream& operator<<(std::ostream& os, const variant& v) {
  return os << v.name;
}

const char* const alpha = "-alpha set -channel A -fx 'i/(w-1)' +channel";

// clang-format off
const variant variants[] = {
    {"png_rgb",                rich,   "",                       "PNG24:wall.png", true},
    {"png_rgb_alpha",          rich,   alpha,                    "PNG32:wall.png", true},
    {"png_rgb_16bit",          rich,   "",                       "PNG48:wall.png", true},
    {"png_rgb_alpha_16bit",    rich,   alpha,                    "PNG64:wall.png", true},
    {"png_palette",            rich,   "",                       "PNG8:wall.png", true},
    {"png_interlaced",         rich,   "-interlace PNG",         "PNG24:wall.png", true},
    {"png_grey",               grey,   "-define png:color-type=0 -depth 8", "PNG:wall.png", true},
    {"png_grey_alpha",         grey,   "-alpha set -channel A -fx 'i/(w-1)' +channel -define png:color-type=4", "PNG:wall.png", true},
    {"png_grey_16bit",         grey,   "-define png:color-type=0 -depth 16", "PNG:wall.png", true},
    {"png_bilevel",            "-size 7x5 pattern:checkerboard -threshold 50%", "-type bilevel", "PNG:wall.png", true},
    {"jpeg_baseline",          blocks, "-quality 100 -sampling-factor 1x1", "JPEG:wall.jpg", false},
    {"jpeg_progressive",       blocks, "-quality 100 -sampling-factor 1x1 -interlace JPEG", "JPEG:wall.jpg", false},
    {"jpeg_grey",              blocks, "-quality 100 -colorspace Gray", "JPEG:wall.jpg", false},
    {"jpeg_photo_quality",     "-size 40x30 gradient:red-blue", "-quality 75", "JPEG:wall.jpg", false},
    {"webp_lossless",          rich,   "-define webp:lossless=true", "WEBP:wall.webp", true},
    {"webp_lossy",             blocks, "-quality 90",           "WEBP:wall.webp", false},
};
// clang-format on

class formatvariant : public imageformats, public ::testing::WithParamInterface<variant> {};

// Each file gives the very texels of the bitmap ImageMagick makes of it: the
// same picture after whatever its format kept. For the lossless formats
// that is also the bitmap of the source itself.
TEST_P(formatvariant, givesTheTexelsOfTheBitmapOfTheSamePicture) {
  const variant& v = GetParam();
  ASSERT_TRUE(convert(std::string(v.source) + " " + v.options + " " + v.output))
      << testsupport::readfile("convert-errors.txt");
  const std::string file = std::string(v.output).substr(std::string(v.output).find(':') + 1);
  ASSERT_TRUE(convert(file + " -alpha off BMP3:same.bmp"))
      << testsupport::readfile("convert-errors.txt");

  std::uint32_t w = 0, h = 0, bw = 0, bh = 0;
  const std::vector<color4> got = texelsof(file, w, h);
  const std::vector<color4> want = texelsof("same.bmp", bw, bh);
  ASSERT_GT(bw, 0u);
  EXPECT_EQ(w, bw);
  EXPECT_EQ(h, bh);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "texel (" << i % bw << ", " << i / bw << ")";

  if (v.source != rich || !v.keepsall) return;
  ASSERT_TRUE(convert(std::string(v.source) + " BMP3:source.bmp"));
  EXPECT_EQ(got, texelsof("source.bmp", bw, bh));
}

INSTANTIATE_TEST_SUITE_P(imagemagick, formatvariant, ::testing::ValuesIn(variants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(imageformats, formatIsToldByContentNotByName) {
  ASSERT_TRUE(convert(std::string(rich) + " PNG24:background.bmp"));
  ASSERT_TRUE(convert(std::string(rich) + " BMP3:wall.png"));
  std::uint32_t w = 0, h = 0;
  const std::vector<color4> a = texelsof("background.bmp", w, h);
  ASSERT_EQ(w, 7u);
  EXPECT_EQ(a, texelsof("wall.png", w, h));
}

// A file of no format read is refused as such, whatever it is called.
TEST_F(imageformats, fileOfNoFormatReadIsRefusedNamingTheFormats) {
  const std::string text = "P6\n7 5\n255\n";
  const struct {
    const char* name;
    bytes content;
  } cases[] = {
      {"empty.png", {}},
      {"noise.jpg", {0x8A, 0x11, 0xF0, 0x3C, 0x55, 0x00, 0xE7, 0x21, 0x9B, 0x40, 0x7D, 0x02, 0xC6}},
      {"text.png", bytes(text.begin(), text.end()) + bytes(105, 'a')},
      {"one_byte.bmp", {'B'}},
  };
  ASSERT_TRUE(convert(std::string(rich) + " PNG24:previous.png"));
  ASSERT_TRUE(replacebackground(texture, "previous.png"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writebytes(c.name, c.content);
    logdelete();
    EXPECT_FALSE(replacebackground(texture, c.name));
    EXPECT_EQ(texture.width, 7u);
    EXPECT_TRUE(logmatches(logtext(), std::string("hbm is NULL (l.*") + c.name +
                                          " refused: not a picture in a format this program "
                                          "reads (BMP, PNG, JPEG, WebP) (l."))
        << logtext();
  }
}

// The scans ImageMagick's progressive files have, read by the same walk: few.
TEST_F(imageformats, realProgressiveFilesHaveAFewScans) {
  ASSERT_TRUE(convert(std::string(blocks) + " -interlace JPEG colour.jpg"));
  ASSERT_TRUE(convert(std::string(blocks) + " -colorspace Gray -interlace JPEG grey.jpg"));
  ASSERT_TRUE(convert(std::string(blocks) + " baseline.jpg"));
  const auto scansof = [](const char* name) {
    const std::string s = testsupport::readfile(name);
    return platform::jpegscans(bytes(s.begin(), s.end()));
  };
  EXPECT_EQ(scansof("colour.jpg"), 10u);
  EXPECT_EQ(scansof("grey.jpg"), 6u);
  EXPECT_EQ(scansof("baseline.jpg"), 1u);
}

// ---------------------------------------------------------------------------
// Broken and hostile files.

// What SDL may ask for beyond the picture: its own bookkeeping.
constexpr std::size_t sdlslack = std::size_t{64} << 10;

struct hostile {
  const char* name;
  bytes content;
  const char* records;  // what follows "\nerr: " in the log
};

std::ostream& operator<<(std::ostream& os, const hostile& h) {
  return os << h.name;
}

std::vector<hostile> hostilefiles() {
  return {
      {"png_65535_square_in_100_bytes", png(65535, 65535),
       "background too large: 65535x65535 pixels claimed"},
      {"png_32768x1024_in_100_bytes", png(32768, 1024),
       "hbm is NULL (l.*wall refused: PNG: compressed data too short for the size the header "
       "claims"},
      {"png_8192x4096_palette_in_100_bytes", png(8192, 4096, 8, 3),
       "hbm is NULL (l.*wall refused: PNG: compressed data too short"},
      {"png_other_chunk_first", png(64, 64, 8, 2, 100, 0, "IDAT"),
       "hbm is NULL (l.*wall refused: PNG: first chunk is not the image header"},
      {"jpeg_65535_square", soi + app0 + sof(0xC0, 65535, 65535) + bytes(60, 0),
       "background too large: 65535x65535 pixels claimed"},
      {"jpeg_8192x4096_in_a_small_file", padded(soi + app0 + sof(0xC2, 8192, 4096), 200),
       "hbm is NULL (l.*wall refused: JPEG: compressed data too short"},
      {"jpeg_frame_never_comes", padded(soi + app0, 300),
       "hbm is NULL (l.*wall refused: JPEG: marker expected at byte 20"},
      {"gif_65535_square", gif(65535, 65535, descriptor(65535, 65535)),
       "background too large: 65535x65535 pixels claimed"},
      {"gif_small_screen_huge_image", gif(7, 5, descriptor(65535, 65535)),
       "background too large: 65535x65535 pixels claimed"},
      {"gif_4000_square", gif(4000, 4000, descriptor(4000, 4000), 200),
       "hbm is NULL (l.*wall refused: GIF: compressed data too short"},
      {"webp_4000_square", webp("VP8L", vp8l(4000, 4000), 200),
       "hbm is NULL (l.*wall refused: WebP: compressed data too short"},
      {"webp_extended_huge", webp("VP8X", vp8x(1 << 24, 1 << 24), 200),
       "background too large: 16777216x16777216 pixels claimed"},
      {"tiff", padded({'I', 'I', 42, 0, 8, 0, 0, 0}, 200),
       "hbm is NULL (l.*wall refused: TIFF: TIFF pictures are not read"},
  };
}

class formathostile : public imageformats, public ::testing::WithParamInterface<hostile> {
 protected:
  void SetUp() override {
    imageformats::SetUp();
    ASSERT_TRUE(sdlallocwatch::install());
  }
};

TEST_P(formathostile, isRefusedFromItsHeaderBeforeADecoderAllocates) {
  // A picture is on the wall first: a refused file leaves the wall empty, as
  // a refused bitmap does.
  ASSERT_TRUE(convert("-size 2x2 xc:'rgb(1,2,3)' PNG24:previous.png"));
  loadbackground(texture, "previous.png");
  ASSERT_EQ(texture.width, 2u) << logtext();

  writebytes("wall", GetParam().content);
  logdelete();
  sdlallocwatch::reset();
  loadbackground(texture, "wall");
  const std::size_t largest = sdlallocwatch::largest();

  EXPECT_EQ(texture.width, 0u);
  EXPECT_TRUE(texture.texels.empty());
  EXPECT_TRUE(logmatches(logtext(), GetParam().records)) << logtext();
  EXPECT_EQ(logtext().find("cannot decode"), std::string::npos) << logtext();
  EXPECT_LE(largest, sdlslack);
}

INSTANTIATE_TEST_SUITE_P(headers, formathostile, ::testing::ValuesIn(hostilefiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// A PNG cut short anywhere past its header is refused before decoding (the
// decoder would otherwise read the last bytes again and again, for ever).
TEST_F(imageformats, pngCutShortAnywhereIsRefused) {
  ASSERT_TRUE(convert(std::string(rich) + " -define png:include-chunk=all PNG24:good.png"));
  const std::string whole = testsupport::readfile("good.png");
  ASSERT_GT(whole.size(), 60u);
  for (std::size_t size = 33; size < whole.size(); size += 3) {
    SCOPED_TRACE(size);
    writebytes("cut.png", bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    logdelete();
    loadbackground(texture, "cut.png");
    EXPECT_EQ(texture.width, 0u);
    EXPECT_TRUE(
        logmatches(logtext(), "hbm is NULL (l.*cut.png refused: PNG: file ends inside a chunk"))
        << logtext();
  }
  writebytes("cut.png", bytes(whole.begin(), whole.end()));
  loadbackground(texture, "cut.png");
  EXPECT_EQ(texture.width, 7u);
}

// A file whose header passes but whose data is broken is the decoder's to
// refuse, and the log says so the way it does for a bitmap. (Not a lossy
// WebP: its data carries no check of its own, and noise of the right length
// in it decodes as a noisy picture in any decoder; cut short, it is refused.)
TEST_F(imageformats, brokenDataIsRefusedByTheDecoderAndLogged) {
  ASSERT_TRUE(convert(std::string(rich) + " PNG24:good.png"));
  ASSERT_TRUE(convert("logo: -resize 160x120! -quality 90 good.jpg"));
  ASSERT_TRUE(convert("logo: -resize 160x120! -quality 90 -interlace JPEG progressive.jpg"));
  ASSERT_TRUE(convert("logo: -resize 160x120! -define webp:lossless=true lossless.webp"));
  for (const char* name : {"good.png", "good.jpg", "progressive.jpg", "lossless.webp"}) {
    SCOPED_TRACE(name);
    std::string content = testsupport::readfile(name);
    // Past the headers, the data is overwritten with noise.
    for (std::size_t i = content.size() / 2; i < content.size(); ++i)
      content[i] = static_cast<char>(i * 7919 >> 3);
    writebytes("broken", bytes(content.begin(), content.end()));
    logdelete();
    loadbackground(texture, "broken");
    EXPECT_EQ(texture.width, 0u);
    EXPECT_TRUE(logmatches(logtext(), "hbm is NULL (l.*broken refused: ")) << logtext();
  }
}

// A few kB of bare scan headers after a frame of 32768x1024 pass the size
// check, and each makes the decoder walk all 524288 blocks again: 2000 of
// them cost seconds, 20000 minutes. The scans are counted first and the file
// refused before the decoder starts, the wall kept.
TEST_F(imageformats, jpegWithThousandsOfScansIsRefusedBeforeDecoding) {
  const bytes bomb = progressivegrey(32768, 1024, 2000, false);
  ASSERT_LT(bomb.size(), 21000u);
  EXPECT_EQ(platform::checkimageheader(imageformat::jpeg, bomb, bomb.size()).status,
            bitmapstatus::ok);
  ASSERT_TRUE(convert(std::string(rich) + " PNG24:previous.png"));
  ASSERT_TRUE(replacebackground(texture, "previous.png"));
  writebytes("bomb.jpg", bomb);
  logdelete();
  EXPECT_FALSE(replacebackground(texture, "bomb.jpg"));
  EXPECT_EQ(texture.width, 7u);
  EXPECT_TRUE(logmatches(logtext(),
                         "hbm is NULL (l.*bomb.jpg refused: JPEG: 2000 scans, at most 100 are "
                         "decoded (l."))
      << logtext();
}

// Up to the limit a progressive file is decoded, however many blocks each
// scan walks; one scan more and it is refused.
TEST_F(imageformats, jpegScanLimitIsWhereDecodingStops) {
  writebytes("most.jpg", progressivegrey(64, 48, platform::maxjpegscans, true));
  writebytes("toomany.jpg", progressivegrey(64, 48, platform::maxjpegscans + 1, true));
  std::uint32_t w = 0, h = 0;
  const std::vector<color4> got = texelsof("most.jpg", w, h);
  ASSERT_EQ(w, 64u);
  ASSERT_EQ(h, 48u);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
    ASSERT_EQ(got[i], color4(128 / 255.0f, 128 / 255.0f, 128 / 255.0f)) << i;

  logdelete();
  loadbackground(texture, "toomany.jpg");
  EXPECT_EQ(texture.width, 0u);
  EXPECT_TRUE(logmatches(logtext(), "hbm is NULL (l.*toomany.jpg refused: JPEG: 101 scans"))
      << logtext();
}

// libjpeg fills a JPEG cut short with zeros and only warns: the picture came
// out nearly uniform grey and took the wall. The warning refuses it now,
// with libjpeg's words, and the wall is kept.
TEST_F(imageformats, jpegCutShortIsRefusedAndTheWallKept) {
  ASSERT_TRUE(convert("logo: -resize 640x480! -quality 90 photo.jpg"));
  const std::string whole = testsupport::readfile("photo.jpg");
  ASSERT_GT(whole.size(), 4000u);
  // Right after the first scan header.
  const std::size_t scan = whole.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  const std::size_t afterheader = scan + 2 +
                                  (static_cast<unsigned char>(whole[scan + 2]) << 8 |
                                   static_cast<unsigned char>(whole[scan + 3]));
  ASSERT_TRUE(convert(std::string(rich) + " PNG24:previous.png"));
  ASSERT_TRUE(replacebackground(texture, "previous.png"));
  for (const std::size_t size : {std::size_t{2000}, afterheader}) {
    SCOPED_TRACE(size);
    writebytes("cut.jpg", bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    logdelete();
    EXPECT_FALSE(replacebackground(texture, "cut.jpg"));
    EXPECT_EQ(texture.width, 7u);
    EXPECT_TRUE(
        logmatches(logtext(), "hbm is NULL (l.*cut.jpg refused: JPEG: Premature end of JPEG file"))
        << logtext();
  }
  writebytes("cut.jpg", bytes(whole.begin(), whole.end()));
  EXPECT_TRUE(replacebackground(texture, "cut.jpg"));
  EXPECT_EQ(texture.width, 640u);
}

// Wherever a JPEG is cut, baseline or progressive, it is refused: by its
// header check up to the frame header, by the decoder after it.
TEST_F(imageformats, jpegCutShortAnywhereIsRefused) {
  ASSERT_TRUE(convert(std::string(blocks) + " -strip -quality 90 baseline.jpg"));
  ASSERT_TRUE(convert(std::string(blocks) + " -strip -quality 90 -interlace JPEG progressive.jpg"));
  for (const char* name : {"baseline.jpg", "progressive.jpg"}) {
    const std::string whole = testsupport::readfile(name);
    for (std::size_t size = 3; size < whole.size(); ++size) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(size));
      writebytes("cut.jpg",
                 bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
      logdelete();
      loadbackground(texture, "cut.jpg");
      ASSERT_EQ(texture.width, 0u);
      ASSERT_TRUE(logmatches(logtext(), "hbm is NULL (l.*cut.jpg refused: JPEG: ")) << logtext();
    }
    writebytes("cut.jpg", bytes(whole.begin(), whole.end()));
    loadbackground(texture, "cut.jpg");
    EXPECT_EQ(texture.width, 16u) << name;
  }
}

// A WebP cut short is refused too (libwebp reports the missing data).
TEST_F(imageformats, webpCutShortIsRefused) {
  ASSERT_TRUE(convert("logo: -resize 160x120! -quality 80 lossy.webp"));
  ASSERT_TRUE(convert("logo: -resize 160x120! -define webp:lossless=true lossless.webp"));
  for (const char* name : {"lossy.webp", "lossless.webp"}) {
    const std::string whole = testsupport::readfile(name);
    for (std::size_t size = 30; size < whole.size(); size += whole.size() / 40) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(size));
      writebytes("cut.webp",
                 bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
      logdelete();
      loadbackground(texture, "cut.webp");
      ASSERT_EQ(texture.width, 0u);
      ASSERT_TRUE(logmatches(logtext(), "hbm is NULL (l.*cut.webp refused: WebP: ")) << logtext();
    }
    writebytes("cut.webp", bytes(whole.begin(), whole.end()));
    loadbackground(texture, "cut.webp");
    EXPECT_EQ(texture.width, 160u) << name;
  }
}

// A JPEG read that is no longer wanted stops in the decoder's progress hook
// and says only that.
TEST_F(imageformats, jpegReadStopsWhenAbandoned) {
  ASSERT_TRUE(convert("logo: -interlace JPEG wall.jpg"));
  std::atomic<bool> abandoned{true};
  platform::abandonreadswhen(&abandoned);
  platform::rgbimage image;
  const platform::bitmapresult stopped = platform::readbitmap("wall.jpg", image);
  abandoned = false;
  const platform::bitmapresult read = platform::readbitmap("wall.jpg", image);
  platform::abandonreadswhen(nullptr);

  EXPECT_EQ(stopped.status, bitmapstatus::unreadable);
  EXPECT_EQ(stopped.detail, "abandoned");
  EXPECT_EQ(read.status, bitmapstatus::ok) << read.detail;
  EXPECT_EQ(image.width, 640u);
}

// A compressed file is read whole, once: one past its format's limit is
// refused from its length, before a byte of it is read.
TEST_F(imageformats, fileOverItsFormatsLimitIsRefusedUnread) {
  const struct {
    const char* name;
    bytes start;
    std::uint64_t limit;
    const char* record;
  } cases[] = {
      {"big.jpg", soi + app0 + sof(0xC0, 640, 480), platform::largestjpegfile,
       "big.jpg refused: JPEG: file larger than 268435456 bytes"},
      {"big.webp", webp("VP8L", vp8l(640, 480)), platform::largestwebpfile,
       "big.webp refused: WebP: file larger than 268435456 bytes"},
      {"big.png", png(640, 480), platform::largestpngfile,
       "big.png refused: PNG: file larger than 1073741824 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writebytes(c.name, c.start);
    fs::resize_file(c.name, c.limit + 1);  // sparse: nothing is written
    logdelete();
    loadbackground(texture, c.name);
    EXPECT_EQ(texture.width, 0u);
    EXPECT_TRUE(logmatches(logtext(), std::string("hbm is NULL (l.*") + c.record)) << logtext();
    fs::remove(c.name);
  }
}

// No GIF reaches SDL_image's GIF decoder, which frees memory it never
// allocated on some damaged files: sound GIFs (a plain one, one with a
// transparent colour, an animation) and the damaged one the fuzzer found are
// refused alike, the wall left empty and the reason logged.
TEST_F(imageformats, gifIsRefusedBeforeItsDecoder) {
  ASSERT_TRUE(convert(std::string(rich) + " GIF:plain.gif"));
  ASSERT_TRUE(convert(std::string(rich) + " -transparent 'rgb(0,0,0)' GIF:transparent.gif"));
  ASSERT_TRUE(
      convert(std::string(rich) + " -size 7x5 xc:'rgb(0,0,255)' -delay 10 GIF:animated.gif"));
  // Its decoder calls free() on a pointer it never allocated for this one.
  const bytes damaged = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x05, 0x00, 0x06, 0x00, 0x99,
                         0xcc, 0x00, 0xcc, 0xe6, 0x00, 0xff, 0xff, 0x0a, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00,
                         0x2c, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x06, 0x00, 0x00, 0x03,
                         0x0c, 0xfc, 0xaa, 0xd1, 0x2d, 0x10, 0x8e, 0x39, 0x3b, 0x46, 0x38,
                         0x39, 0x61, 0x05, 0x00, 0xb3, 0x00, 0x00};
  writebytes("damaged.gif", damaged);
  for (const char* name : {"plain.gif", "transparent.gif", "animated.gif", "damaged.gif"}) {
    SCOPED_TRACE(name);
    logdelete();
    loadbackground(texture, name);
    EXPECT_EQ(texture.width, 0u);
    EXPECT_TRUE(texture.texels.empty());
    EXPECT_TRUE(logmatches(logtext(), std::string("hbm is NULL (l.*") + name +
                                          " refused: GIF: not read (its decoder is not safe"))
        << logtext();
  }
}

}  // namespace
