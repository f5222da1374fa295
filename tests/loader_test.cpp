// The background loader against real bitmap files: every variant ImageMagick
// writes of one small picture, and a corpus of broken or hostile files.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bitmapreader.h"
#include "core/errorlog.h"
#include "demo/texture.h"
#include "hostcommand.h"
#include "testsupport.h"
#ifndef _WIN32
#include "web/webpicture.h"
#endif

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

// SDL's allocations are watched where SDL decodes (Linux). GDI's cannot be
// watched from here: on Windows the hostile files are checked for their
// refusal alone.
#ifdef _WIN32
#define PELLUM_WATCH_DECODER 0
#else
#define PELLUM_WATCH_DECODER 1
#include "sdlallocwatch.h"
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::readfile;

struct rgb {
  std::uint8_t r, g, b;
};

// ---------------------------------------------------------------------------
// Helpers: ImageMagick, raw bytes, the log.

// Where `convert` lives on the build machine ("" when it is not installed).
const std::string& convertpath() {
  static const std::string path = [] {
    if (hostcommand::run("command -v convert >convert-path.txt") != 0) return std::string();
    std::string out = readfile("convert-path.txt");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }();
  return path;
}

// Runs `convert ARGS` in the working directory; false if it fails.
bool convert(const std::string& args) {
  if (convertpath().empty()) return false;
  const std::string command = "'" + convertpath() + "' " + args + " 2>convert-errors.txt";
  return hostcommand::run(command) == 0;
}

std::vector<unsigned char> readbytes(const fs::path& path) {
  const std::string s = readfile(path);
  return {s.begin(), s.end()};
}

void writebytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t get16(const std::vector<unsigned char>& b, std::size_t at) {
  return b.at(at) | (b.at(at + 1) << 8);
}
std::uint32_t get32(const std::vector<unsigned char>& b, std::size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) |
         (std::uint32_t{b.at(at + 3)} << 24);
}
void put16(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 2; ++i) b.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
}
void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
}

// What a bitmap file's own header says about its layout.
struct layout {
  std::uint32_t infosize = 0;
  std::uint32_t bitcount = 0;
  std::uint32_t compression = 0;
  std::int32_t height = 0;
};

layout layoutof(const std::vector<unsigned char>& b) {
  layout l;
  l.infosize = get32(b, 14);
  if (l.infosize == 12) {
    l.bitcount = get16(b, 24);
    l.height = static_cast<std::int32_t>(get16(b, 20));
  } else {
    l.bitcount = get16(b, 28);
    l.compression = get32(b, 30);
    l.height = static_cast<std::int32_t>(get32(b, 22));
  }
  return l;
}

// Turns an uncompressed bottom-up file into the top-down form of the same
// picture: the rows of pixel data in reverse order and the height negated.
void maketopdown(std::vector<unsigned char>& b) {
  const std::uint32_t offset = get32(b, 10);
  const std::uint32_t width = get32(b, 18);
  const auto height = static_cast<std::int32_t>(get32(b, 22));
  const std::uint32_t bits = get16(b, 28);
  ASSERT_GT(height, 0);
  const std::size_t pitch = (std::size_t{width} * bits + 31) / 32 * 4;
  ASSERT_LE(offset + pitch * height, b.size());
  std::vector<unsigned char> rows(b.begin() + offset, b.begin() + offset + pitch * height);
  for (std::int32_t y = 0; y < height; ++y)
    std::copy_n(rows.begin() + (height - 1 - y) * pitch, pitch, b.begin() + offset + y * pitch);
  put32(b, 22, static_cast<std::uint32_t>(-height));
}

std::string logtext() {
  return readfile(logfilename);
}

std::size_t countof(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The texel the loader must make of an 8-bit colour: each channel / 255 as a
// float (a float division, which rounds the same as the double one for every
// 8-bit value), w = 1.
color4 texelfor(rgb c) {
  return color4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f);
}

// Its packed word, 0x00RRGGBB.
std::uint32_t wordfor(rgb c) {
  return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// ---------------------------------------------------------------------------
// The source picture: 7x5, so that rows of 24-, 4- and 1-bit data all need
// padding; indices into an 8-colour palette, with runs for the RLE encoder
// and no symmetry, so a flipped or mirrored picture shows.

constexpr int pw = 7;
constexpr int ph = 5;
constexpr std::uint8_t grid[ph][pw] = {
    {0, 1, 2, 3, 4, 5, 7},  // top row as displayed; top-right is colour 7, only here
    {6, 6, 6, 6, 0, 1, 2}, {3, 3, 4, 5, 6, 7, 0}, {1, 2, 3, 4, 5, 5, 5}, {6, 7, 0, 1, 2, 3, 4},
};

using palette = std::array<rgb, 8>;

// Channel values of a whole byte, 128 among them.
constexpr palette rich = {{{255, 0, 0},
                           {0, 255, 0},
                           {0, 0, 255},
                           {128, 128, 128},
                           {255, 255, 255},
                           {0, 0, 0},
                           {128, 64, 32},
                           {64, 192, 250}}};
// 0 and 255 only: exact in the 5- and 6-bit channels of 16-bit files, which
// must widen 31 (or 63) to 255, not to 248 (or 252).
constexpr palette full = {{{255, 0, 0},
                           {0, 255, 0},
                           {0, 0, 255},
                           {255, 255, 0},
                           {255, 255, 255},
                           {0, 0, 0},
                           {255, 0, 255},
                           {0, 255, 255}}};
// Multiples of 17: exact in 4-bit channels (n * 17 is n widened to 8 bits).
constexpr palette seventeens = {{{255, 0, 0},
                                 {0, 255, 0},
                                 {0, 0, 255},
                                 {136, 136, 136},
                                 {255, 255, 255},
                                 {0, 0, 0},
                                 {136, 68, 34},
                                 {68, 187, 238}}};
// Two colours, for 1-bit files.
constexpr palette two = {{{128, 64, 32},
                          {64, 192, 250},
                          {128, 64, 32},
                          {64, 192, 250},
                          {128, 64, 32},
                          {64, 192, 250},
                          {128, 64, 32},
                          {64, 192, 250}}};

void writesource(const fs::path& path, const palette& colours) {
  std::ofstream out(path);
  out << "P3\n" << pw << ' ' << ph << "\n255\n";
  for (const auto& row : grid) {
    for (std::uint8_t i : row) {
      const rgb c = colours[i];
      out << int{c.r} << ' ' << int{c.g} << ' ' << int{c.b} << "  ";
    }
    out << '\n';
  }
}

// Checks the whole texture against the source picture.
void expectpicture(const texturemap& tex, const palette& colours) {
  ASSERT_EQ(tex.width, std::uint32_t{pw});
  ASSERT_EQ(tex.height, std::uint32_t{ph});
  ASSERT_EQ(tex.texels.size(), std::size_t{pw * ph + 10});
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      const color4 t = tex.texels[static_cast<std::size_t>(y * pw + x)];
      const color4 want = texelfor(colours[grid[y][x]]);
      EXPECT_EQ(t, want) << "texel (" << x << ", " << y << ") is (" << t.r * 255 << ", "
                         << t.g * 255 << ", " << t.b * 255 << ", w " << t.w << ")";
    }
  // The packed copy: the same picture, word for word.
  ASSERT_EQ(tex.rgb8.size(), std::size_t{pw * ph});
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x)
      EXPECT_EQ(tex.rgb8[static_cast<std::size_t>(y * pw + x)], wordfor(colours[grid[y][x]]))
          << std::hex << "word (" << x << ", " << y << ")";
  // The top-right pixel as displayed lands at (width-1, 0).
  EXPECT_EQ(tex.texels[pw - 1], texelfor(colours[7]));
}

class loader : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::resetdemo();
    ASSERT_FALSE(convertpath().empty()) << "ImageMagick's convert is needed for these tests";
  }
  void TearDown() override { testsupport::resetdemo(); }

  testsupport::scratchdir dir;
};

// ---------------------------------------------------------------------------
// Every variant of the one picture.

struct variant {
  const char* name;
  const palette* colours;
  const char* options;  // convert options between the source and the output
  const char* format;   // output coder: BMP (v5 header), BMP3 (v3), BMP2 (OS/2 core)
  bool viarle;          // first write RLE8, then rewrite that file uncompressed
  bool topdown;         // rewrite the result as a top-down file
  layout expect;        // header size, bit count, compression the file must have
};

std::ostream& operator<<(std::ostream& os, const variant& v) {
  return os << v.name;
}

// convert options.
constexpr const char* none = "";
constexpr const char* alpha = "-alpha set -channel A -fx 'i/(w-1)' +channel";  // 0 to opaque
constexpr const char* alpha3 =
    "-alpha set -channel A -fx 'i/(w-1)' +channel -define bmp3:alpha=true";
constexpr const char* opaque3 = "-alpha on -define bmp3:alpha=true";
constexpr const char* clear3 = "-alpha transparent -define bmp3:alpha=true";
constexpr const char* opaque = "-alpha opaque";
constexpr const char* rgb565 = "-define bmp:subtype=RGB565";
constexpr const char* rgb555 = "-define bmp:subtype=RGB555";
constexpr const char* argb1555 = "-alpha on -define bmp:subtype=ARGB1555";
constexpr const char* argb4444 =
    "-alpha set -channel A -fx 'i/(w-1)' +channel -define bmp:subtype=ARGB4444";
constexpr const char* pal = "-type palette";
constexpr const char* rle = "-type palette -compress RLE";

// clang-format off
const variant variants[] = {
    // name                      picture      options   coder  viarle topdown  header bits comp
    {"v3_24bit",                 &rich,       none,     "BMP3", false, false, {40, 24, 0}},
    {"v5_24bit",                 &rich,       none,     "BMP",  false, false, {124, 24, 0}},
    {"os2_24bit",                &rich,       none,     "BMP2", false, false, {12, 24, 0}},
    {"v3_32bit_alpha",           &rich,       alpha3,   "BMP3", false, false, {40, 32, 0}},
    {"v3_32bit_opaque",          &rich,       opaque3,  "BMP3", false, false, {40, 32, 0}},
    {"v3_32bit_alpha_all_zero",  &rich,       clear3,   "BMP3", false, false, {40, 32, 0}},
    {"v5_32bit_alpha",           &rich,       alpha,    "BMP",  false, false, {124, 32, 3}},
    {"v5_32bit_opaque",          &rich,       opaque,   "BMP",  false, false, {124, 32, 3}},
    {"v5_16bit_rgb565",          &full,       rgb565,   "BMP",  false, false, {124, 16, 3}},
    {"v5_16bit_rgb555",          &full,       rgb555,   "BMP",  false, false, {124, 16, 3}},
    {"v5_16bit_argb1555",        &full,       argb1555, "BMP",  false, false, {124, 16, 3}},
    {"v5_16bit_argb4444",        &seventeens, argb4444, "BMP",  false, false, {124, 16, 3}},
    {"v3_8bit_palette",          &rich,       rle,      "BMP3", true,  false, {40, 8, 0}},
    {"v5_8bit_palette",          &rich,       rle,      "BMP",  true,  false, {124, 8, 0}},
    {"os2_8bit_palette",         &rich,       rle,      "BMP2", true,  false, {12, 8, 0}},
    {"v3_4bit_palette",          &rich,       pal,      "BMP3", false, false, {40, 4, 0}},
    {"v5_4bit_palette",          &rich,       pal,      "BMP",  false, false, {124, 4, 0}},
    {"os2_4bit_palette",         &rich,       pal,      "BMP2", false, false, {12, 4, 0}},
    {"v3_1bit",                  &two,        pal,      "BMP3", false, false, {40, 1, 0}},
    {"v5_1bit",                  &two,        pal,      "BMP",  false, false, {124, 1, 0}},
    {"os2_1bit",                 &two,        pal,      "BMP2", false, false, {12, 1, 0}},
    {"v3_rle8",                  &rich,       rle,      "BMP3", false, false, {40, 8, 1}},
    {"v5_rle8",                  &rich,       rle,      "BMP",  false, false, {124, 8, 1}},
    {"v3_24bit_topdown",         &rich,       none,     "BMP3", false, true,  {40, 24, 0}},
    {"v5_32bit_topdown",         &rich,       alpha,    "BMP",  false, true,  {124, 32, 3}},
    {"v5_16bit_topdown",         &full,       rgb565,   "BMP",  false, true,  {124, 16, 3}},
    {"v3_8bit_topdown",          &rich,       rle,      "BMP3", true,  true,  {40, 8, 0}},
    {"v3_4bit_topdown",          &rich,       pal,      "BMP3", false, true,  {40, 4, 0}},
    {"v3_1bit_topdown",          &two,        pal,      "BMP3", false, true,  {40, 1, 0}},
};
// clang-format on
// Not in the table: ImageMagick's BMP3 16-bit files declare bit fields but
// carry no masks, and its OS/2 16-bit files are no OS/2 format; neither is a
// well-formed bitmap.

// Variants that Wine's LoadImageA (Wine 8) reads wrongly, and how; "" for
// the others. Under Wine these are skipped with that reason, so that the
// report names them; on Windows itself every variant runs.
std::string winegap(const variant& v) {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr) return "";
  // 16- and 32-bit pixels are unpacked from the file's bytes, not from GDI's
  // section, so Wine's slips there do not show.
  if (v.topdown && v.expect.bitcount != 16 && v.expect.bitcount != 32)
    return "Wine 8's LoadImageA makes a top-down file a bottom-up DIB section with every pixel 0";
  if (v.expect.infosize == 12 && v.expect.bitcount <= 8)
    return "Wine 8's LoadImageA gives other colours than an OS/2 file's 3-byte palette entries";
#else
  static_cast<void>(v);
#endif
  return "";
}

class loadervariant : public loader, public ::testing::WithParamInterface<variant> {};

// Writes the variant `v` as background.bmp and checks that it is that variant.
void writevariant(const variant& v) {
  writesource("source.ppm", *v.colours);
  const std::string format = v.format;
  if (v.viarle) {
    // ImageMagick writes 8-bit palettes only for RLE or for more than 16
    // colours; the RLE file read back keeps its 256-entry palette.
    ASSERT_TRUE(convert(std::string("source.ppm ") + v.options + " " + format + ":step.bmp"))
        << readfile("convert-errors.txt");
    ASSERT_TRUE(convert("step.bmp -compress none " + format + ":background.bmp"))
        << readfile("convert-errors.txt");
  } else {
    ASSERT_TRUE(convert(std::string("source.ppm ") + v.options + " " + format + ":background.bmp"))
        << readfile("convert-errors.txt");
  }
  std::vector<unsigned char> bytes = readbytes("background.bmp");
  if (v.topdown) {
    maketopdown(bytes);
    writebytes("background.bmp", bytes);
  }

  // The file really is the variant this case is about.
  const layout got = layoutof(bytes);
  EXPECT_EQ(got.infosize, v.expect.infosize);
  EXPECT_EQ(got.bitcount, v.expect.bitcount);
  EXPECT_EQ(got.compression, v.expect.compression);
  EXPECT_EQ(got.height, v.topdown ? -ph : ph);
}

TEST_P(loadervariant, givesTheSameTexelsTopRowFirst) {
  const variant& v = GetParam();
  if (const std::string gap = winegap(v); !gap.empty()) GTEST_SKIP() << gap;
  writevariant(v);
  if (HasFatalFailure()) return;

  loadbackground(texture, "background.bmp");
  expectpicture(texture, *v.colours);
  EXPECT_EQ(logtext(), "");
}

#ifndef _WIN32
// The web build decodes bitmaps with a decoder of its own (it has no SDL):
// every variant gives the same texels as the desktop's reader.
TEST_P(loadervariant, webReaderGivesTheSameTexels) {
  const variant& v = GetParam();
  writevariant(v);
  if (HasFatalFailure()) return;

  const platform::bitmapreader desktop = platform::usebitmapreader(platform::webreadpicture);
  loadbackground(texture, "background.bmp");
  platform::usebitmapreader(desktop);
  expectpicture(texture, *v.colours);
  EXPECT_EQ(logtext(), "");
}
#endif

INSTANTIATE_TEST_SUITE_P(imagemagick, loadervariant, ::testing::ValuesIn(variants),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The plain cases.

TEST_F(loader, onePureRedPixel) {
  ASSERT_TRUE(convert("-size 1x1 xc:'rgb(255,0,0)' BMP3:background.bmp"));
  loadbackground(texture, "background.bmp");
  ASSERT_EQ(texture.width, 1u);
  ASSERT_EQ(texture.height, 1u);
  ASSERT_EQ(texture.texels.size(), 11u);
  EXPECT_EQ(texture.texels[0].r, 1.0f);
  EXPECT_EQ(texture.texels[0].g, 0.0f);
  EXPECT_EQ(texture.texels[0].b, 0.0f);
  EXPECT_EQ(texture.texels[0].w, 1);
}

TEST_F(loader, channelValue128IsStoredAs128Over255) {
  ASSERT_TRUE(convert("-size 1x1 xc:'rgb(128,1,254)' BMP3:background.bmp"));
  loadbackground(texture, "background.bmp");
  ASSERT_EQ(texture.texels.size(), 11u);
  EXPECT_EQ(texture.texels[0].r, 0.50196081f);  // 128/255, nearest float
  EXPECT_EQ(texture.texels[0].g, static_cast<float>(1.0 / 255.0));
  EXPECT_EQ(texture.texels[0].b, static_cast<float>(254.0 / 255.0));
}

TEST_F(loader, wideScreenPictureKeepsItsTopRightPixel) {
  // 640x480 of one colour, other colours only in the four corners.
  ASSERT_TRUE(
      convert("-size 640x480 xc:'rgb(10,20,30)' -fill 'rgb(200,100,50)' -draw 'point 639,0' "
              "-fill 'rgb(1,2,3)' -draw 'point 0,0' -fill 'rgb(4,5,6)' -draw 'point 0,479' "
              "-fill 'rgb(7,8,9)' -draw 'point 639,479' BMP3:background.bmp"))
      << readfile("convert-errors.txt");
  loadbackground(texture, "background.bmp");
  ASSERT_EQ(texture.width, 640u);
  ASSERT_EQ(texture.height, 480u);
  ASSERT_EQ(texture.texels.size(), 640u * 480u + 10u);
  const auto at = [](std::uint32_t x, std::uint32_t y) { return texture.texels[y * 640 + x]; };
  EXPECT_EQ(at(639, 0), texelfor({200, 100, 50}));
  EXPECT_EQ(at(0, 0), texelfor({1, 2, 3}));
  EXPECT_EQ(at(0, 479), texelfor({4, 5, 6}));
  EXPECT_EQ(at(639, 479), texelfor({7, 8, 9}));
  EXPECT_EQ(at(638, 0), texelfor({10, 20, 30}));
  EXPECT_EQ(at(639, 1), texelfor({10, 20, 30}));
  for (std::size_t i = 0; i < 640u * 480u; ++i) ASSERT_EQ(texture.texels[i].w, 1) << i;
  ASSERT_EQ(texture.rgb8.size(), 640u * 480u);
  EXPECT_EQ(texture.rgb8[639], wordfor({200, 100, 50}));
  EXPECT_EQ(texture.rgb8[479 * 640], wordfor({4, 5, 6}));
  EXPECT_EQ(firstunpacked(texture.texels.data(), texture.rgb8.data(), 640u * 480u), 640u * 480u);
}

TEST_F(loader, loadingAgainReplacesThePicture) {
  writesource("source.ppm", rich);
  ASSERT_TRUE(convert("source.ppm BMP3:background.bmp"));
  ASSERT_TRUE(convert("-size 1x1 xc:'rgb(0,0,255)' BMP3:blue.bmp"));

  loadbackground(texture, "background.bmp");
  expectpicture(texture, rich);
  loadbackground(texture, "blue.bmp");
  ASSERT_EQ(texture.width, 1u);
  ASSERT_EQ(texture.height, 1u);
  ASSERT_EQ(texture.texels.size(), 11u);
  EXPECT_EQ(texture.texels[0], color4(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(texture.rgb8, std::vector<std::uint32_t>{0x0000FFu});
  loadbackground(texture, "background.bmp");
  expectpicture(texture, rich);
  EXPECT_EQ(logtext(), "");
}

TEST_F(loader, replacingThePictureReplacesThePackedCopyOrLeavesBoth) {
  writesource("source.ppm", rich);
  ASSERT_TRUE(convert("source.ppm BMP3:background.bmp"));
  ASSERT_TRUE(convert("-size 2x1 xc:'rgb(1,2,3)' BMP3:small.bmp"));
  loadbackground(texture, "small.bmp");
  ASSERT_EQ(texture.rgb8, (std::vector<std::uint32_t>{0x010203u, 0x010203u}));

  EXPECT_TRUE(replacebackground(texture, "background.bmp"));
  expectpicture(texture, rich);
  EXPECT_FALSE(replacebackground(texture, "missing.bmp"));
  expectpicture(texture, rich);
  EXPECT_TRUE(replacebackground(texture, "small.bmp"));
  EXPECT_EQ(texture.rgb8, (std::vector<std::uint32_t>{0x010203u, 0x010203u}));
}

TEST_F(loader, freetextureEmptiesIt) {
  ASSERT_TRUE(convert("-size 3x2 xc:'rgb(9,9,9)' BMP3:background.bmp"));
  loadbackground(texture, "background.bmp");
  ASSERT_EQ(texture.texels.size(), 16u);
  freetexture(texture);
  EXPECT_EQ(texture.width, 0u);
  EXPECT_EQ(texture.height, 0u);
  EXPECT_TRUE(texture.texels.empty());
  EXPECT_EQ(texture.texels.capacity(), 0u);  // the block is given back, not just cleared
  EXPECT_TRUE(texture.rgb8.empty());
  EXPECT_EQ(texture.rgb8.capacity(), 0u);
  freetexture(texture);  // freeing an empty texture is harmless
  EXPECT_EQ(texture.width, 0u);
}

TEST_F(loader, defaultPictureLoadsAndRepeatsWithoutASeam) {
  loadbackground(texture, PELLUM_SOURCE "/assets/background.bmp");
  EXPECT_EQ(logtext(), "");
  ASSERT_GT(texture.width, 0u);
  ASSERT_GT(texture.height, 0u);
  // The wall takes column (2^32 + x) mod width for negative x: only a width
  // that divides 2^32 continues the picture across x = 0 without a jump.
  EXPECT_EQ(texture.width & (texture.width - 1), 0u) << texture.width;
  EXPECT_EQ(texture.texels.size(), std::size_t{texture.width} * texture.height + 10);
}

#ifndef _WIN32
// Compressed files with what ImageMagick never writes: RLE4, a move, a row
// ended early (the pixels skipped), literal stretches with their padding.
// The web build's decoder gives the pixels SDL gives, and both readers take
// the defaults, golden and bitmap pictures the same.
std::vector<unsigned char> rlefile(std::uint32_t width, std::uint32_t height, unsigned bits,
                                   std::vector<unsigned char> data) {
  const std::uint32_t colours = 4;
  const std::uint32_t offset = 14 + 40 + colours * 4;
  std::vector<unsigned char> b(offset);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, offset + static_cast<std::uint32_t>(data.size()));
  put32(b, 10, offset);
  put32(b, 14, 40);
  put32(b, 18, width);
  put32(b, 22, height);
  put16(b, 26, 1);
  put16(b, 28, bits);
  put32(b, 30, bits == 8 ? 1 : 2);
  put32(b, 34, static_cast<std::uint32_t>(data.size()));
  put32(b, 46, colours);
  const unsigned char palette[colours][3] = {{10, 20, 30}, {200, 0, 0}, {0, 150, 0}, {0, 0, 99}};
  for (std::uint32_t i = 0; i < colours; ++i)
    for (int c = 0; c < 3; ++c) b[54 + i * 4 + c] = palette[i][2 - c];  // blue first
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST_F(loader, webReaderGivesTheDesktopsPixels) {
  struct row {
    const char* name;
    std::function<void()> write;
  };
  const fs::path golden = fs::path(PELLUM_TESTDATA) / "golden" / "background.bmp";
  const fs::path shipped = fs::path(PELLUM_SOURCE) / "assets" / "background.bmp";
  const row rows[] = {
      {"rle8 with a move and a row ended early",
       [] {
         writebytes("background.bmp",
                    rlefile(6, 4, 8, {3, 1, 0, 3, 1, 2, 3, 0,  // run, literal, pad
                                      0, 0,                    // end of row 0
                                      2, 2, 0, 0,              // row 1 ends early
                                      0, 2, 3, 1,              // move to (3, 3)
                                      3, 3, 0, 1}));
       }},
      {"rle4 runs and an odd literal",
       [] {
         writebytes("background.bmp", rlefile(5, 3, 4,
                                              {5, 0x12, 0, 0,           // row 0
                                               0, 3, 0x31, 0x20, 0, 0,  // literal 3, 1, 2
                                               2, 0x33, 0, 1}));
       }},
      {"golden picture", [golden] { fs::copy_file(golden, "background.bmp"); }},
      {"default picture", [shipped] { fs::copy_file(shipped, "background.bmp"); }},
  };
  for (const row& r : rows) {
    fs::remove("background.bmp");
    r.write();
    platform::rgbimage desktop, web;
    const platform::bitmapresult d = platform::readbitmap("background.bmp", desktop);
    const platform::bitmapresult w = platform::webreadpicture("background.bmp", web);
    ASSERT_EQ(d.status, platform::bitmapstatus::ok) << r.name << ": " << d.detail;
    EXPECT_EQ(w.status, platform::bitmapstatus::ok) << r.name << ": " << w.detail;
    EXPECT_EQ(web.width, desktop.width) << r.name;
    EXPECT_EQ(web.height, desktop.height) << r.name;
    EXPECT_EQ(web.rgb, desktop.rgb) << r.name;
  }
}
#endif

// ---------------------------------------------------------------------------
// Broken and hostile files: each leaves the texture empty, logs one error
// record and never crashes or hangs.

// A valid 24-bit file of the source picture, to be spoilt.
std::vector<unsigned char> validfile(const char* options = "", const char* format = "BMP3") {
  writesource("source.ppm", rich);
  const std::string args = std::string("source.ppm ") + options + " " + format + ":valid.bmp";
  if (!convert(args)) return {};
  return readbytes("valid.bmp");
}

// A 24-bit file whose header claims width x height, with the pixel data of
// the 7x5 picture after it.
std::vector<unsigned char> claiming(std::uint32_t width, std::uint32_t height) {
  std::vector<unsigned char> b = validfile();
  if (b.size() < 54) return {};
  put32(b, 18, width);
  put32(b, 22, height);
  return b;
}

// Deterministic noise.
std::vector<unsigned char> noise(std::size_t n, std::uint32_t seed) {
  std::vector<unsigned char> b(n);
  for (auto& c : b) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<unsigned char>(seed >> 24);
  }
  return b;
}

struct badfile {
  const char* name;
  void (*make)();      // writes (or not) "background.bmp" in the working directory
  const char* err;     // the start of the first error record it must give
  const char* reason;  // the reason the second record gives, or nullptr for none
};

std::ostream& operator<<(std::ostream& os, const badfile& b) {
  return os << b.name;
}

constexpr const char* hbmnull = "hbm is NULL (l.";
// What a file in no picture format gives: each reader names the formats it
// reads (the Windows one, bitmaps only).
#ifdef _WIN32
constexpr const char* nopicture = "not a picture in a format this program reads (BMP)";
#else
constexpr const char* nopicture =
    "not a picture in a format this program reads (BMP, PNG, JPEG, WebP)";
#endif

const badfile badfiles[] = {
    {"missing", [] {}, hbmnull, nullptr},
    {"empty", [] { writebytes("background.bmp", {}); }, hbmnull, nopicture},
    {"garbage",
     [] {
       std::vector<unsigned char> b = noise(400, 7);
       b[0] = 'X';
       writebytes("background.bmp", b);
     },
     hbmnull, nopicture},
    // The noise claims no header size a bitmap has: refused from the header.
    {"bm_then_garbage",
     [] {
       std::vector<unsigned char> b = noise(400, 11);
       b[0] = 'B';
       b[1] = 'M';
       writebytes("background.bmp", b);
     },
     hbmnull, "unknown header size"},
    {"header_cut_short",
     [] {
       std::vector<unsigned char> b = validfile();
       b.resize(20);
       writebytes("background.bmp", b);
     },
     hbmnull, "header cut short"},
    {"header_only",
     [] {
       std::vector<unsigned char> b = validfile();
       b.resize(54);
       writebytes("background.bmp", b);
     },
     hbmnull, "pixel data shorter than the header claims"},
    {"half_the_pixels",
     [] {
       std::vector<unsigned char> b = validfile();
       b.resize(54 + (b.size() - 54) / 2);
       writebytes("background.bmp", b);
     },
     hbmnull, "pixel data shorter than the header claims"},
    {"half_the_pixels_4bit",
     [] {
       std::vector<unsigned char> b = validfile("-type palette");
       b.resize(b.size() - 12);
       writebytes("background.bmp", b);
     },
     hbmnull, "pixel data shorter than the header claims"},
    {"rle8_cut_short",
     [] {
       std::vector<unsigned char> b = validfile("-type palette -compress RLE");
       b.resize(b.size() - 20);
       writebytes("background.bmp", b);
     },
     hbmnull, "compressed data runs past the end of the file"},
    {"rle8_index_outside_palette",
     [] {
       // The palette is cut down to 2 entries; the pixels use 8.
       std::vector<unsigned char> b = validfile("-type palette -compress RLE");
       put32(b, 46, 2);
       writebytes("background.bmp", b);
     },
     hbmnull, "pixel outside the palette"},
    {"8bit_index_outside_palette",
     [] {
       std::vector<unsigned char> b = validfile("-type palette -compress RLE");
       writebytes("step.bmp", b);
       convert("step.bmp -compress none BMP3:background.bmp");
       b = readbytes("background.bmp");
       put32(b, 46, 2);
       writebytes("background.bmp", b);
     },
     hbmnull, "pixel outside the palette"},
    {"unsupported_bit_count",
     [] {
       std::vector<unsigned char> b = validfile();
       put16(b, 28, 3);
       writebytes("background.bmp", b);
     },
     hbmnull, "unsupported format: 3 bits per pixel"},
    {"zero_bit_count",
     [] {
       std::vector<unsigned char> b = validfile();
       put16(b, 28, 0);
       writebytes("background.bmp", b);
     },
     hbmnull, "unsupported format: 0 bits per pixel"},
    {"zero_width", [] { writebytes("background.bmp", claiming(0, 5)); }, hbmnull,
     "picture has no pixels"},
    {"zero_height", [] { writebytes("background.bmp", claiming(7, 0)); }, hbmnull,
     "picture has no pixels"},
    {"negative_width",
     [] { writebytes("background.bmp", claiming(static_cast<std::uint32_t>(-7), 5)); }, hbmnull,
     "negative width"},
    {"pixel_data_past_the_end",
     [] {
       std::vector<unsigned char> b = validfile();
       put32(b, 10, 1u << 30);
       writebytes("background.bmp", b);
     },
     hbmnull, "pixel data shorter than the header claims"},
    // Sizes the limits allow, in a file far too short for them.
    {"4000x4000_in_a_tiny_file", [] { writebytes("background.bmp", claiming(4000, 4000)); },
     hbmnull, "pixel data shorter than the header claims"},
    {"largest_allowed_in_a_tiny_file", [] { writebytes("background.bmp", claiming(32768, 1024)); },
     hbmnull, "pixel data shorter than the header claims"},
    {"rle8_claiming_4000x4000_cut_short",
     [] {
       std::vector<unsigned char> b = validfile("-type palette -compress RLE");
       b.resize(b.size() - 2);  // drops the end-of-picture code
       put32(b, 18, 4000);
       put32(b, 22, 4000);
       writebytes("background.bmp", b);
     },
     hbmnull, "compressed data runs past the end of the file"},
    {"rle8_claiming_4000x4000_without_its_end",
     [] {
       std::vector<unsigned char> b = validfile("-type palette -compress RLE");
       b.resize(b.size() - 2);  // drops the end-of-picture code, and says so
       put32(b, 34, get32(b, 34) - 2);
       put32(b, 18, 4000);
       put32(b, 22, 4000);
       writebytes("background.bmp", b);
     },
     hbmnull, "compressed data ends before the picture does"},
    // Sizes past the limits: refused from the header alone.
    {"60000x60000", [] { writebytes("background.bmp", claiming(60000, 60000)); },
     "background too large: 60000x60000 pixels claimed", nullptr},
    {"20000x20000", [] { writebytes("background.bmp", claiming(20000, 20000)); },
     "background too large: 20000x20000 pixels claimed", nullptr},
    {"one_pixel_row_too_wide", [] { writebytes("background.bmp", claiming(32769, 1)); },
     "background too large: 32769x1 pixels claimed", nullptr},
    {"one_row_too_many_pixels", [] { writebytes("background.bmp", claiming(32768, 1025)); },
     "background too large: 32768x1025 pixels claimed", nullptr},
    {"topdown_height_int_min", [] { writebytes("background.bmp", claiming(7, 0x80000000u)); },
     "background too large: 7x2147483648 pixels claimed", nullptr},
    {"negative_width_int_min", [] { writebytes("background.bmp", claiming(0x80000000u, 5)); },
     "background too large: 2147483648x5 pixels claimed", nullptr},
    {"os2_header_65535x65535",
     [] {
       std::vector<unsigned char> b = validfile("", "BMP2");
       put16(b, 18, 65535);
       put16(b, 20, 65535);
       writebytes("background.bmp", b);
     },
     "background too large: 65535x65535 pixels claimed", nullptr},
    {"a_directory", [] { fs::create_directory("background.bmp"); }, hbmnull, "not a regular file"},
#ifndef _WIN32
    {"a_named_pipe", [] { ::mkfifo("background.bmp", 0600); }, hbmnull, "not a regular file"},
#endif
};

class loaderbadfile : public loader, public ::testing::WithParamInterface<badfile> {};

TEST_P(loaderbadfile, leavesTheTextureEmptyAndLogsOneError) {
  // A picture is loaded first: the failed load must not leave it behind.
  ASSERT_TRUE(convert("-size 2x2 xc:'rgb(1,2,3)' BMP3:previous.bmp"));
  loadbackground(texture, "previous.bmp");
  ASSERT_EQ(texture.width, 2u);

  GetParam().make();
  logdelete();
  loadbackground(texture, "background.bmp");

  EXPECT_EQ(texture.width, 0u);
  EXPECT_EQ(texture.height, 0u);
  EXPECT_TRUE(texture.texels.empty());
  EXPECT_TRUE(texture.rgb8.empty());
  const std::string log = logtext();
  EXPECT_TRUE(log.starts_with(std::string("\nerr: ") + GetParam().err)) << log;
  const char* reason = GetParam().reason;
  EXPECT_EQ(countof(log, "\nerr: "), reason != nullptr ? 2u : 1u) << log;
  if (reason != nullptr) {
    EXPECT_NE(log.find(std::string("\nerr: background.bmp refused: ") + reason), std::string::npos)
        << log;
  }
  EXPECT_EQ(countof(log, "\nmss: "), 0u) << log;
}

INSTANTIATE_TEST_SUITE_P(corpus, loaderbadfile, ::testing::ValuesIn(badfiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(loader, tooLargeRecordNamesTheLimits) {
  writebytes("background.bmp", claiming(60000, 60000));
  loadbackground(texture, "background.bmp");
  EXPECT_NE(logtext().find("background too large: 60000x60000 pixels claimed, at most 33554432 "
                           "pixels and 32768 a side (l."),
            std::string::npos)
      << logtext();
}

// A truncated uncompressed file is refused from its header and size, before
// any pixel memory is set aside; the decoder's own failure would say so only
// after allocating the whole picture.
TEST_F(loader, truncatedFileIsRefusedBeforeDecoding) {
  writebytes("background.bmp", claiming(4000, 4000));
  platform::rgbimage image;
  const platform::bitmapresult r = platform::readbitmap("background.bmp", image);
  EXPECT_EQ(r.status, platform::bitmapstatus::unreadable);
  EXPECT_EQ(r.detail, "pixel data shorter than the header claims");
  EXPECT_EQ(r.width, 4000u);
  EXPECT_EQ(r.height, 4000u);
  EXPECT_TRUE(image.rgb.empty());

  // The bound is the decoder's own: a 1-bit file of 7 pixels a row (1 byte of
  // data, 3 of padding) goes on to the decoder without the last row's
  // padding, which it does not need, and is refused one byte shorter.
  writesource("source.ppm", two);
  ASSERT_TRUE(convert("source.ppm -type palette BMP3:onebit.bmp"));
  const std::vector<unsigned char> full = readbytes("onebit.bmp");
  const std::size_t lastrow = get32(full, 10) + 4u * (ph - 1);
  ASSERT_EQ(full.size(), lastrow + 4);
  writebytes("background.bmp", {full.begin(), full.begin() + lastrow + 1});
  EXPECT_EQ(platform::readbitmap("background.bmp", image).status, platform::bitmapstatus::ok);
  writebytes("background.bmp", {full.begin(), full.begin() + lastrow});
  EXPECT_EQ(platform::readbitmap("background.bmp", image).detail,
            "pixel data shorter than the header claims");
}

// ---------------------------------------------------------------------------
// Tiny hostile headers. SDL's decoder sizes and clears its whole surface from
// the header before it reads a pixel, so each of these would make it set
// aside what the header claims (up to 16 GB) if the header check let it
// through. Each is refused from its header, and SDL is never asked for more
// than a few kilobytes.

// A file of `size` bytes (zeros past the fields) whose header says what the
// arguments say. `offset` 0 puts the pixel data right after the header.
std::vector<unsigned char> headerfile(std::uint32_t infosize, std::int64_t width,
                                      std::int64_t height, std::uint32_t bits,
                                      std::uint32_t compression, std::size_t size,
                                      std::uint32_t offset = 0, std::uint32_t colours = 0) {
  std::vector<unsigned char> b(std::max<std::size_t>(size, 14 + 40 + 12), 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<std::uint32_t>(size));
  put32(b, 10, offset != 0 ? offset : 14 + infosize);
  put32(b, 14, infosize);
  if (infosize == 12) {
    put16(b, 18, static_cast<std::uint32_t>(width));
    put16(b, 20, static_cast<std::uint32_t>(height));
    put16(b, 22, 1);
    put16(b, 24, bits);
  } else {
    put32(b, 18, static_cast<std::uint32_t>(width));
    put32(b, 22, static_cast<std::uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, bits);
    put32(b, 30, compression);
    put32(b, 46, colours);
  }
  b.resize(size);
  return b;
}

// `b` with the red, green and blue masks of a 5-6-5 picture.
std::vector<unsigned char> withmasks(std::vector<unsigned char> b) {
  put32(b, 54, 0xF800);
  put32(b, 58, 0x07E0);
  put32(b, 62, 0x001F);
  return b;
}

struct hostile {
  const char* name;
  std::vector<unsigned char> bytes;
  const char* record;  // what the log's error records must hold
};

std::ostream& operator<<(std::ostream& os, const hostile& h) {
  return os << h.name;
}

std::vector<unsigned char> frombase64(const std::string& text) {
  std::vector<unsigned char> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t v = alphabet.find(c);
    if (v == std::string::npos) continue;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>(acc >> bits));
    }
  }
  return out;
}

constexpr std::uint32_t rgb0 = 0, rle8 = 1, rle4 = 2, fields = 3;
constexpr const char* cutshort = "refused: header cut short";
constexpr const char* tooshort = "refused: pixel data shorter than the header claims";
constexpr const char* unknowncompression = "refused: unknown compression ";
constexpr const char* unsupported = "refused: unsupported format: ";

std::vector<hostile> hostileheaders() {
  std::vector<hostile> cases = {
      // OS/2 core headers: 16-bit sizes, no compression field.
      {"os2_65535x65534x24_cut_before_the_bit_count",
       frombase64("Qk1KAAAaAAAAAAAAAAAMAAAA///+/wEAGA=="), cutshort},
      {"os2_65535x65534x24", headerfile(12, 65535, 65534, 24, rgb0, 26),
       "background too large: 65535x65534"},
      {"os2_65535x65534x32", headerfile(12, 65535, 65534, 32, rgb0, 26),
       "background too large: 65535x65534"},
      {"os2_8192x4096x24", headerfile(12, 8192, 4096, 24, rgb0, 26), tooshort},
      {"os2_8192x4096x32", headerfile(12, 8192, 4096, 32, rgb0, 26 + 4096),
       "refused: unsupported format: 32 bits"},
      {"os2_8192x4096x16", headerfile(12, 8192, 4096, 16, rgb0, 26 + 4096), unsupported},
      {"os2_pixels_inside_the_header", headerfile(12, 8, 8, 24, rgb0, 4096, 20),
       "refused: pixel data overlaps the header"},
      // Windows headers cut short: sizes known, format not.
      {"v3_8192x4096_cut_at_29_bytes", headerfile(40, 8192, 4096, 32, rgb0, 29), cutshort},
      {"v3_8192x4096_cut_at_33_bytes", headerfile(40, 8192, 4096, 32, rgb0, 33), cutshort},
      {"v3_8192x4096_cut_at_53_bytes", headerfile(40, 8192, 4096, 32, rgb0, 53), cutshort},
      {"v5_cut_inside_the_header", headerfile(124, 8192, 4096, 32, fields, 100), cutshort},
      {"v3_bitfields_cut_before_the_masks", headerfile(40, 8192, 4096, 32, fields, 60), cutshort},
      {"file_header_only", headerfile(40, 8192, 4096, 32, rgb0, 16), cutshort},
      // Header sizes no bitmap has, or OS/2 2.x ones whose fields mean other things.
      {"header_size_16", headerfile(16, 8192, 4096, 32, rgb0, 54),
       "refused: unknown header size 16"},
      {"header_size_41", headerfile(41, 8192, 4096, 32, rgb0, 55),
       "refused: unknown header size 41"},
      {"header_size_64", headerfile(64, 8192, 4096, 32, rgb0, 78),
       "refused: unknown header size 64"},
      {"header_size_huge", headerfile(0xFFFFFFF0u, 8192, 4096, 32, rgb0, 54),
       "refused: unknown header size 4294967280"},
      // Compressions the decoder would take for raw pixels.
      {"compression_4", headerfile(40, 8192, 4096, 32, 4, 54), unknowncompression},
      {"compression_5", headerfile(40, 8192, 4096, 32, 5, 54), unknowncompression},
      {"compression_6", headerfile(40, 8192, 4096, 32, 6, 54), unknowncompression},
      {"compression_max_int", headerfile(40, 8192, 4096, 32, 0x7fffffff, 54),
       "refused: unknown compression 2147483647"},
      // Bit counts no decoder lists, and formats that do not go together.
      {"bit_count_12", headerfile(40, 8192, 4096, 12, rgb0, 54),
       "refused: unsupported format: 12 bits"},
      {"bit_count_15", headerfile(40, 8192, 4096, 15, rgb0, 54),
       "refused: unsupported format: 15 bits"},
      {"bit_count_64", headerfile(40, 8192, 4096, 64, rgb0, 54), unsupported},
      {"rle8_at_4_bits", headerfile(40, 8192, 4096, 4, rle8, 54), unsupported},
      {"rle4_at_8_bits", headerfile(40, 8192, 4096, 8, rle4, 54), unsupported},
      {"bitfields_at_24_bits", headerfile(40, 8192, 4096, 24, fields, 66), unsupported},
      {"bitfields_at_8_bits", headerfile(40, 8192, 4096, 8, fields, 66), unsupported},
      // Uncompressed pixel data the file cannot hold, at the largest size allowed.
      {"v3_8192x4096x32", headerfile(40, 8192, 4096, 32, rgb0, 54), tooshort},
      {"v3_8192x4096x1", headerfile(40, 8192, 4096, 1, rgb0, 54 + 8), tooshort},
      {"v5_8192x4096x16_bitfields", withmasks(headerfile(124, 8192, 4096, 16, fields, 138)),
       tooshort},
      {"v3_4096x8192x24_topdown", headerfile(40, 4096, -8192, 24, rgb0, 54), tooshort},
      // Compressed data: within the size limits, but not where it could be read.
      {"rle8_topdown", headerfile(40, 8192, -4096, 8, rle8, 2000),
       "refused: compressed picture stored top row first"},
      {"rle8_data_past_the_end", headerfile(40, 8192, 4096, 8, rle8, 1078, 1078),
       "refused: pixel data starts past the end of the file"},
      {"rle8_data_inside_the_header", headerfile(40, 8192, 4096, 8, rle8, 2000, 30),
       "refused: pixel data overlaps the header"},
      {"palette_longer_than_8_bits_index", headerfile(40, 8192, 4096, 8, rle8, 2000, 0, 257),
       "refused: palette longer than the bit count allows"},
      {"palette_longer_than_1_bit_indexes", headerfile(40, 64, 64, 1, rgb0, 4096, 0, 3),
       "refused: palette longer than the bit count allows"},
      // Nonsense sizes.
      {"width_0", headerfile(40, 0, 4096, 32, rgb0, 54), "refused: picture has no pixels"},
      {"height_0", headerfile(40, 8192, 0, 32, rgb0, 54), "refused: picture has no pixels"},
      {"negative_width", headerfile(40, -8192, 4096, 32, rgb0, 54), "refused: negative width"},
      {"os2_width_0", headerfile(12, 0, 4096, 24, rgb0, 26), "refused: picture has no pixels"},
  };
  return cases;
}

#if PELLUM_WATCH_DECODER
// What SDL may ask for beyond the picture: its own bookkeeping.
constexpr std::size_t sdlslack = std::size_t{64} << 10;
#endif

// Loads files as the background with SDL's allocations watched.
class loaderwatched : public loader {
 protected:
  void SetUp() override {
    loader::SetUp();
#if PELLUM_WATCH_DECODER
    ASSERT_TRUE(sdlallocwatch::install());
#endif
  }

  // Writes `bytes` as background.bmp, loads it and gives SDL's largest
  // single request meanwhile.
  static std::size_t loadwatched(const std::vector<unsigned char>& bytes) {
    writebytes("background.bmp", bytes);
#if PELLUM_WATCH_DECODER
    sdlallocwatch::reset();
    loadbackground(texture, "background.bmp");
    return sdlallocwatch::largest();
#else
    loadbackground(texture, "background.bmp");
    return 0;
#endif
  }
};

class loaderhostile : public loaderwatched, public ::testing::WithParamInterface<hostile> {};

TEST_P(loaderhostile, isRefusedFromItsHeaderBeforeSDLAllocatesForIt) {
  const std::size_t largest = loadwatched(GetParam().bytes);

  EXPECT_EQ(texture.width, 0u);
  EXPECT_TRUE(texture.texels.empty());
  EXPECT_NE(logtext().find(GetParam().record), std::string::npos) << logtext();
#if PELLUM_WATCH_DECODER
  // A few kilobytes: SDL's own bookkeeping at most, never a surface.
  EXPECT_LE(largest, sdlslack);
#else
  static_cast<void>(largest);
#endif
}

INSTANTIATE_TEST_SUITE_P(headers, loaderhostile, ::testing::ValuesIn(hostileheaders()),
                         [](const auto& info) { return std::string(info.param.name); });

// What a compressed file may cost: its run codes can describe a whole picture
// in a few bytes (a delta code skips up to 255 rows at a time, and the end
// code may come at once), so any RLE file within the size limits may cost what
// a real picture of its size costs. SDL's largest request is then the 8-bit
// RGB copy of the picture, 3 bytes a pixel.
TEST_F(loaderwatched, compressedPictureCostsWhatItsSizeCosts) {
  constexpr std::uint32_t w = 1024, h = 512;
  // 256-colour palette, then the end-of-picture code alone.
  std::vector<unsigned char> b = headerfile(40, w, h, 8, rle8, 54 + 1024 + 2, 54 + 1024);
  put32(b, 34, 2);  // the bytes of compressed data
  b[54 + 1024] = 0;
  b[54 + 1024 + 1] = 1;
  const std::size_t largest = loadwatched(b);

  ASSERT_EQ(texture.width, w) << logtext();
  ASSERT_EQ(texture.height, h);
  EXPECT_EQ(texture.texels[0], color4(0.0f, 0.0f, 0.0f));  // palette entry 0 everywhere
#if PELLUM_WATCH_DECODER
  EXPECT_GE(largest, std::size_t{w} * h);
  EXPECT_LE(largest, std::size_t{w} * h * 3 + sdlslack);
#else
  static_cast<void>(largest);
#endif
}

// An uncompressed file can only ask for memory in proportion to its own size:
// its pixel data must be in the file. The widest ratio is a 1-bit picture,
// whose 8-bit RGB copy takes 24 bytes for every byte of the file.
TEST_F(loaderwatched, uncompressedPictureCostsInProportionToTheFile) {
  constexpr std::uint32_t w = 1024, h = 512;
  const std::size_t size = 62 + std::size_t{w} / 8 * h;
  std::vector<unsigned char> b = headerfile(40, w, h, 1, rgb0, size, 62);
  put32(b, 58, 0x00FFFFFF);  // palette entry 1 is white
  for (std::size_t i = 62; i < size; ++i) b[i] = 0x55;
  const std::size_t largest = loadwatched(b);

  ASSERT_EQ(texture.width, w) << logtext();
  EXPECT_EQ(texture.texels[0], color4(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(texture.texels[1], color4(1.0f, 1.0f, 1.0f));
#if PELLUM_WATCH_DECODER
  EXPECT_LE(largest, size * 24 + sdlslack);
#else
  static_cast<void>(largest);
#endif
}

}  // namespace
