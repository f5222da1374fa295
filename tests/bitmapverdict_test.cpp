// Bitmaps on which GDI and SDL would decide differently: the header and
// pixel checks settle each of them, and the reader of this build (SDL's on
// Linux, LoadImageA on Windows, run under Wine) gives the same verdict and,
// for the files it takes, the same picture. The Windows test binary runs this
// same table, so both readers are held to one set of answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/bitmapheader.h"
#include "core/bitmappixels.h"
#include "core/bitmapreader.h"
#include "testsupport.h"

namespace {

struct rgb {
  std::uint8_t r, g, b;
  bool operator==(const rgb&) const = default;
};

constexpr std::uint32_t rgb0 = 0, rle8 = 1, rle4 = 2, fields = 3;

// What a test bitmap holds. Pixels are given top row first, as displayed,
// one value a pixel (a palette index, or a 16- or 32-bit word); the file
// stores them bottom row first unless the height is negative.
struct bitmapmaking {
  std::uint32_t infosize = 40;  // 12 (OS/2), 40, 52, 56, 108 or 124
  std::int32_t width = 3;
  std::int32_t height = 2;
  std::uint32_t planes = 1;
  std::uint32_t bits = 8;
  std::uint32_t compression = rgb0;
  std::uint32_t colours = 0;  // the header's count; the palette below is written as it is
  std::vector<rgb> palette;
  std::vector<std::uint32_t> masks;  // after a 40-byte header, or inside a 124-byte one
  std::vector<std::uint32_t> pixels;
  std::vector<unsigned char> rle;  // compressed data, used instead of pixels
  bool nodatasize = false;         // leave the compressed data's size out of the header
  bool padwithones = false;        // set the padding bits at each row's end
  std::int64_t offset = -1;        // where the pixel data starts; -1: after the palette
};

void put(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v, int bytes) {
  if (b.size() < at + bytes) b.resize(at + bytes);
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

std::vector<unsigned char> build(const bitmapmaking& s) {
  std::vector<unsigned char> b;
  b.push_back('B');
  b.push_back('M');
  put(b, 14, s.infosize, 4);
  if (s.infosize == 12) {
    put(b, 18, static_cast<std::uint32_t>(s.width), 2);
    put(b, 20, static_cast<std::uint32_t>(s.height), 2);
    put(b, 22, s.planes, 2);
    put(b, 24, s.bits, 2);
  } else {
    put(b, 18, static_cast<std::uint32_t>(s.width), 4);
    put(b, 22, static_cast<std::uint32_t>(s.height), 4);
    put(b, 26, s.planes, 2);
    put(b, 28, s.bits, 2);
    put(b, 30, s.compression, 4);
    put(b, 46, s.colours, 4);
    put(b, 14 + s.infosize - 1, 0, 1);  // the whole header, zeros past the fields
    for (std::size_t i = 0; i < s.masks.size(); ++i) put(b, 54 + 4 * i, s.masks[i], 4);
  }
  for (const rgb& c : s.palette) {
    b.push_back(c.b);
    b.push_back(c.g);
    b.push_back(c.r);
    if (s.infosize != 12) b.push_back(0);
  }
  const std::size_t offset = s.offset >= 0 ? static_cast<std::size_t>(s.offset) : b.size();
  b.resize(offset);
  put(b, 10, static_cast<std::uint32_t>(offset), 4);

  if (!s.rle.empty()) {
    b.insert(b.end(), s.rle.begin(), s.rle.end());
    if (!s.nodatasize) put(b, 34, static_cast<std::uint32_t>(s.rle.size()), 4);
  } else {
    const std::size_t w = static_cast<std::size_t>(s.width);
    const std::size_t h = static_cast<std::size_t>(s.height < 0 ? -s.height : s.height);
    const std::size_t pitch = (w * s.bits + 31) / 32 * 4;
    for (std::size_t stored = 0; stored < h; ++stored) {
      const std::size_t y = s.height < 0 ? stored : h - 1 - stored;
      std::vector<unsigned char> row(pitch, 0);
      for (std::size_t x = 0; x < w; ++x) {
        const std::uint32_t v = s.pixels.at(y * w + x);
        if (s.bits >= 8) {
          for (std::uint32_t i = 0; i < s.bits / 8; ++i)
            row[x * s.bits / 8 + i] = static_cast<unsigned char>(v >> (8 * i));
        } else {
          const std::size_t bit = x * s.bits;
          row[bit / 8] |= static_cast<unsigned char>(v << (8 - s.bits - bit % 8));
        }
      }
      if (s.padwithones)
        for (std::size_t bit = w * s.bits; bit < pitch * 8; ++bit)
          row[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
      b.insert(b.end(), row.begin(), row.end());
    }
  }
  put(b, 2, static_cast<std::uint32_t>(b.size()), 4);
  return b;
}

struct verdictcase {
  const char* name;
  bitmapmaking make;
  const char* refusal;      // the detail of the refusal, or nullptr: accepted
  std::vector<rgb> expect;  // accepted: the picture, top row first
};

std::ostream& operator<<(std::ostream& os, const verdictcase& c) {
  return os << c.name;
}

const std::vector<rgb> eight = {{255, 0, 0},     {0, 255, 0}, {0, 0, 255},   {128, 128, 128},
                                {255, 255, 255}, {0, 0, 0},   {128, 64, 32}, {64, 192, 250}};
const std::vector<rgb> twocolours = {{255, 0, 0}, {0, 0, 255}};

bitmapmaking palettepicture(std::uint32_t bits, std::uint32_t colours, std::vector<rgb> palette,
                            std::vector<std::uint32_t> pixels) {
  bitmapmaking s;
  s.bits = bits;
  s.colours = colours;
  s.palette = std::move(palette);
  s.pixels = std::move(pixels);
  return s;
}

bitmapmaking rlepicture(std::uint32_t compression, std::uint32_t colours, std::vector<rgb> palette,
                        std::vector<unsigned char> data) {
  bitmapmaking s;
  s.bits = compression == rle8 ? 8 : 4;
  s.compression = compression;
  s.colours = colours;
  s.palette = std::move(palette);
  s.rle = std::move(data);
  return s;
}

bitmapmaking fieldpicture(std::uint32_t bits, std::vector<std::uint32_t> masks,
                          std::vector<std::uint32_t> pixels, std::uint32_t infosize = 40) {
  bitmapmaking s;
  s.infosize = infosize;
  s.bits = bits;
  s.compression = fields;
  s.masks = std::move(masks);
  s.pixels = std::move(pixels);
  return s;
}

bitmapmaking withplanes(bitmapmaking s, std::uint32_t planes) {
  s.planes = planes;
  return s;
}

// A 5-6-5 word.
constexpr std::uint32_t w565(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r << 11 | g << 5 | b;
}

const std::vector<std::uint32_t> six565 = {w565(31, 63, 31), w565(16, 32, 16), w565(1, 1, 1),
                                           w565(0, 0, 0),    w565(31, 0, 0),   w565(3, 7, 9)};
// The same, each channel widened by repeating its bits.
const std::vector<rgb> six565rgb = {{255, 255, 255}, {132, 130, 132}, {8, 4, 8},
                                    {0, 0, 0},       {255, 0, 0},     {24, 28, 74}};
const std::vector<std::uint32_t> sixwords = {0x00FF0000, 0x0000FF00, 0x000000FF,
                                             0x00112233, 0x80808080, 0x00000001};

const char* const outside = "pixel outside the palette";

// clang-format off
std::vector<verdictcase> cases() {
  std::vector<verdictcase> c = {
      // Bit-field masks: GDI reads any masks, SDL only the layouts it has names for.
      {"masks_565", fieldpicture(16, {0xF800, 0x07E0, 0x001F}, six565), nullptr, six565rgb},
      {"masks_565_v5_header", fieldpicture(16, {0xF800, 0x07E0, 0x001F, 0}, six565, 124), nullptr,
       six565rgb},
      {"masks_565_v4_header", fieldpicture(16, {0xF800, 0x07E0, 0x001F, 0}, six565, 108), nullptr,
       six565rgb},
      // Adobe's header sizes, between Windows 3's and V4: GDI reads neither.
      {"header_52_bytes", fieldpicture(16, {0xF800, 0x07E0, 0x001F}, six565, 52),
       "unsupported header size 52", {}},
      {"header_56_bytes", fieldpicture(16, {0xF800, 0x07E0, 0x001F, 0}, six565, 56),
       "unsupported header size 56", {}},
      {"masks_blue_first_32", fieldpicture(32, {0x000000FF, 0x0000FF00, 0x00FF0000}, sixwords),
       nullptr,
       {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0x33, 0x22, 0x11}, {0x80, 0x80, 0x80}, {1, 0, 0}}},
      {"masks_4_bits_in_32", fieldpicture(32, {0xF00, 0x0F0, 0x00F}, {0x8F1, 0xFFF, 0x000, 0x123, 0x456, 0x789}),
       nullptr,
       {{136, 255, 17}, {255, 255, 255}, {0, 0, 0}, {17, 34, 51}, {68, 85, 102}, {119, 136, 153}}},
      {"masks_6_5_5", fieldpicture(16, {0xFC00, 0x03E0, 0x001F}, {0x8210, 0xFFFF, 0, 0, 0, 0}),
       nullptr,
       {{130, 132, 132}, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"masks_topdown_32", [] {
         bitmapmaking s = fieldpicture(32, {0x00FF0000, 0x0000FF00, 0x000000FF}, sixwords);
         s.height = -2;
         return s;
       }(), nullptr,
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0x11, 0x22, 0x33}, {0x80, 0x80, 0x80}, {0, 0, 1}}},
      {"masks_not_contiguous_16", fieldpicture(16, {0x7C00, 0x03E0, 0x8001}, six565),
       "bit-field mask not one run of bits", {}},
      {"masks_not_contiguous_32", fieldpicture(32, {0xF0F00000, 0x0000FF00, 0x000000FF}, sixwords),
       "bit-field mask not one run of bits", {}},
      {"masks_overlapping_16", fieldpicture(16, {0x7C00, 0x03E0, 0x003F}, six565),
       "bit-field masks overlap", {}},
      {"masks_overlapping_32", fieldpicture(32, {0x00FF0000, 0x0001FE00, 0x000000FF}, sixwords),
       "bit-field masks overlap", {}},
      {"alpha_mask_overlapping_red", fieldpicture(32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFFFF0000}, sixwords, 124),
       "bit-field masks overlap", {}},
      {"masks_all_zero_16", fieldpicture(16, {0, 0, 0}, six565), "bit-field mask of 0", {}},
      {"masks_all_zero_32", fieldpicture(32, {0, 0, 0}, sixwords), "bit-field mask of 0", {}},
      {"mask_zero_red", fieldpicture(32, {0, 0x0000FF00, 0x000000FF}, sixwords), "bit-field mask of 0", {}},
      {"mask_zero_blue", fieldpicture(32, {0x00FF0000, 0x0000FF00, 0}, sixwords), "bit-field mask of 0", {}},
      {"mask_outside_the_pixel", fieldpicture(16, {0x7C0000, 0x03E0, 0x001F}, six565),
       "bit-field mask outside the pixel", {}},
      {"mask_of_10_bits", fieldpicture(32, {0x3FF00000, 0x000FFC00, 0x000003FF}, sixwords),
       "bit-field channel wider than 8 bits", {}},
      // 16-bit without masks: 5-5-5.
      {"rgb16_555", [] {
         bitmapmaking s;
         s.bits = 16;
         s.pixels = {0x7FFF, 0x4210, 0x0421, 0x7C00, 0x03E0, 0x001F};
         return s;
       }(), nullptr,
       {{255, 255, 255}, {132, 132, 132}, {8, 8, 8}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
      // Bit counts and planes.
      {"bits_2", palettepicture(2, 4, {eight.begin(), eight.begin() + 4}, {0, 1, 2, 3, 2, 1}),
       "unsupported format: 2 bits per pixel, compression 0", {}},
      {"planes_0_24bit", withplanes([] {
         bitmapmaking s;
         s.bits = 24;
         s.pixels = sixwords;
         return s;
       }(), 0), "unsupported format: 0 planes", {}},
      {"planes_2_24bit", withplanes([] {
         bitmapmaking s;
         s.bits = 24;
         s.pixels = sixwords;
         return s;
       }(), 2), "unsupported format: 2 planes", {}},
      {"planes_2_8bit", withplanes(palettepicture(8, 8, eight, {0, 1, 2, 3, 4, 5}), 2),
       "unsupported format: 2 planes", {}},
      {"planes_2_os2", [] {
         bitmapmaking s;
         s.infosize = 12;
         s.planes = 2;
         s.bits = 24;
         s.pixels = sixwords;
         return s;
       }(), "unsupported format: 2 planes", {}},
      // Palette indices past a short palette, in every kind of palette picture.
      {"index_past_palette_8bit", palettepicture(8, 2, twocolours, {0, 1, 0, 1, 5, 1}), outside, {}},
      {"index_past_palette_4bit", palettepicture(4, 2, twocolours, {0, 1, 0, 1, 0, 15}), outside, {}},
      {"index_past_palette_1bit", palettepicture(1, 1, {{9, 9, 9}}, {0, 0, 0, 0, 1, 0}), outside, {}},
      {"index_past_palette_rle8_run",
       rlepicture(rle8, 2, twocolours, {3, 0, 0, 0, 2, 1, 1, 2, 0, 1}), outside, {}},
      {"index_past_palette_rle8_literal",
       rlepicture(rle8, 2, twocolours, {3, 0, 0, 0, 0, 3, 1, 0, 7, 0, 0, 1}), outside, {}},
      {"index_past_palette_rle4_run",
       rlepicture(rle4, 2, twocolours, {3, 0x10, 0, 0, 3, 0x12, 0, 1}), outside, {}},
      {"index_past_palette_rle4_literal",
       rlepicture(rle4, 2, twocolours, {3, 0x01, 0, 0, 0, 3, 0x10, 0x40, 0, 1}), outside, {}},
      // Short palettes whose pixels stay within them.
      {"short_palette_8bit_fits", palettepicture(8, 2, twocolours, {0, 1, 1, 0, 0, 1}), nullptr,
       {{255, 0, 0}, {0, 0, 255}, {0, 0, 255}, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}}},
      {"short_palette_4bit_padding_past_it", [] {
         // Each row's fourth nibble is padding: 15 there is no pixel.
         bitmapmaking s = palettepicture(4, 2, twocolours, {1, 0, 1, 0, 1, 0});
         s.padwithones = true;
         return s;
       }(), nullptr,
       {{0, 0, 255}, {255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}, {255, 0, 0}}},
      {"short_palette_rle4_unused_nibble",
       // A run of one pixel uses only the high nibble; 15 in the low one is never drawn.
       rlepicture(rle4, 2, twocolours, {1, 0x1F, 1, 0x0F, 1, 0x1F, 0, 0, 3, 0x01, 0, 1}), nullptr,
       {{255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}}},
      // Compressed data: the size the header gives holds the whole stream.
      {"rle8_whole", rlepicture(rle8, 8, eight, {2, 6, 1, 7, 0, 0, 0, 3, 3, 4, 5, 0, 0, 1}), nullptr,
       {{128, 128, 128}, {255, 255, 255}, {0, 0, 0}, {128, 64, 32}, {128, 64, 32}, {64, 192, 250}}},
      {"rle4_whole", rlepicture(rle4, 8, eight, {3, 0x12, 0, 0, 0, 3, 0x45, 0x60, 0, 1}), nullptr,
       {{255, 255, 255}, {0, 0, 0}, {128, 64, 32}, {0, 255, 0}, {0, 0, 255}, {0, 255, 0}}},
      // Pixels a move or an early end leaves out keep palette entry 0.
      {"rle8_move_and_early_end", rlepicture(rle8, 8, eight, {1, 1, 0, 2, 1, 1, 1, 2, 0, 1}),
       nullptr,
       {{255, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 0, 0}}},
      // A run over the padding an 8-bit row would have (3 pixels to 4), as
      // ImageMagick writes them: clipped on both.
      {"rle8_run_into_the_row_padding", rlepicture(rle8, 8, eight, {4, 1, 0, 0, 3, 2, 0, 1}),
       nullptr,
       {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 255, 0}, {0, 255, 0}, {0, 255, 0}}},
      // Codes that pass the picture's edge: GDI clips them, SDL draws them
      // elsewhere.
      {"rle8_run_past_the_row_end", rlepicture(rle8, 8, eight, {5, 1, 0, 0, 3, 1, 0, 1}),
       "compressed data draws outside the picture", {}},
      {"rle8_literal_past_the_row_end",
       rlepicture(rle8, 8, eight, {0, 5, 1, 1, 1, 1, 1, 0, 0, 0, 3, 1, 0, 1}),
       "compressed data draws outside the picture", {}},
      {"rle8_row_past_the_top",
       rlepicture(rle8, 8, eight, {3, 1, 0, 0, 3, 1, 0, 0, 3, 1, 0, 1}),
       "compressed data draws outside the picture", {}},
      {"rle8_move_past_the_edge", rlepicture(rle8, 8, eight, {0, 2, 4, 0, 0, 1}),
       "compressed data draws outside the picture", {}},
      {"rle4_run_past_the_row_end", rlepicture(rle4, 8, eight, {5, 0x11, 0, 1}),
       "compressed data draws outside the picture", {}},
      {"rle8_without_its_size", [] {
         bitmapmaking s = rlepicture(rle8, 8, eight, {3, 1, 0, 0, 3, 2, 0, 1});
         s.nodatasize = true;
         return s;
       }(), "compressed data size missing from the header", {}},
      {"rle8_without_its_end", rlepicture(rle8, 8, eight, {3, 1, 0, 0, 3, 2}),
       "compressed data ends before the picture does", {}},
      // A palette that runs into the pixel data.
      {"os2_palette_overlaps_pixels", [] {
         bitmapmaking s;
         s.infosize = 12;
         s.bits = 8;
         s.pixels = {0, 1, 2, 3, 4, 5};
         return s;
       }(), "palette overlaps the pixel data", {}},
      {"palette_overlaps_pixels", [] {
         bitmapmaking s = palettepicture(8, 0, eight, {0, 1, 2, 3, 4, 5});
         return s;
       }(), "palette overlaps the pixel data", {}},
  };
  return c;
}
// clang-format on

// Runs the header check and the pixel check as a reader does; "" when the
// file passes both.
std::string sharedverdict(const std::vector<unsigned char>& bytes) {
  const platform::headerverdict v = platform::checkbitmapheader(
      std::span(bytes).first(std::min(bytes.size(), platform::bitmapheaderbytes)), bytes.size());
  if (v.status != platform::bitmapstatus::ok) return v.detail;
  const std::size_t n = static_cast<std::size_t>(platform::bitmapfilebytes(v.header, bytes.size()));
  return platform::checkbitmappixels(v.header, std::span(bytes).first(n));
}

class bitmapverdict : public ::testing::TestWithParam<verdictcase> {
 protected:
  testsupport::scratchdir dir;
};

TEST_P(bitmapverdict, sharedCheckAndReaderAgree) {
  const verdictcase& c = GetParam();
  const std::vector<unsigned char> bytes = build(c.make);
  {
    std::ofstream out("picture.bmp", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  EXPECT_EQ(sharedverdict(bytes), c.refusal != nullptr ? c.refusal : "");

  platform::rgbimage image;
  const platform::bitmapresult r = platform::readbitmap("picture.bmp", image);
  if (c.refusal != nullptr) {
    EXPECT_EQ(r.status, platform::bitmapstatus::unreadable);
    EXPECT_EQ(r.detail, c.refusal);
    EXPECT_TRUE(image.rgb.empty());
    return;
  }
  ASSERT_EQ(r.status, platform::bitmapstatus::ok) << r.detail;
  ASSERT_EQ(image.width, 3u);
  ASSERT_EQ(image.height, 2u);
  ASSERT_EQ(image.rgb.size(), c.expect.size() * 3);
  for (std::size_t i = 0; i < c.expect.size(); ++i) {
    const rgb got{image.rgb[i * 3], image.rgb[i * 3 + 1], image.rgb[i * 3 + 2]};
    EXPECT_EQ(got, c.expect[i]) << "pixel " << i % 3 << ", " << i / 3 << " is (" << int{got.r}
                                << ", " << int{got.g} << ", " << int{got.b} << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(table, bitmapverdict, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A channel of n bits widens to 8 by repeating its bits, for every n and
// value: the top bits are the value, the rest its bits again, and the
// largest value of n bits is 255.
TEST(widenchannel, repeatsTheBitsOfEveryValue) {
  for (unsigned bits = 1; bits <= 8; ++bits)
    for (std::uint32_t v = 0; v < (1u << bits); ++v) {
      const unsigned wide = platform::widenchannel(v, bits);
      EXPECT_EQ(wide >> (8 - bits), v) << bits << " bits, " << v;
      std::string pattern;
      for (unsigned i = 0; i < 8; ++i) pattern += ((v >> (bits - 1 - i % bits)) & 1) ? '1' : '0';
      EXPECT_EQ(wide, std::stoul(pattern, nullptr, 2)) << bits << " bits, " << v;
    }
  EXPECT_EQ(platform::widenchannel(31, 5), 255);
  EXPECT_EQ(platform::widenchannel(63, 6), 255);
  EXPECT_EQ(platform::widenchannel(8, 4), 136);
}

}  // namespace
