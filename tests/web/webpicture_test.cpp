// The web build's picture reader on real files: PNG as the core writes it,
// and the files it refuses, each with the reason the log will give.
#include "web/webpicture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/pngwrite.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using platform::bitmapstatus;

void writebytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(webpicture, readsThePngTheCoreWritesPixelForPixel) {
  testsupport::scratchdir dir;
  // 7x5, every word another colour, so that a mirrored or shifted row shows.
  std::vector<std::uint32_t> words(7 * 5);
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<std::uint32_t>(i * 0x0a1b2c + 0x030507) & 0xFFFFFF;
  std::FILE* out = std::fopen("frame.png", "wb");
  ASSERT_NE(out, nullptr);
  std::string error;
  ASSERT_TRUE(pngwrite::write(out, words.data(), 7, 5, error)) << error;
  ASSERT_EQ(std::fclose(out), 0);

  platform::rgbimage image;
  const platform::bitmapresult r = platform::webreadpicture("frame.png", image);
  ASSERT_EQ(r.status, bitmapstatus::ok) << r.detail;
  ASSERT_EQ(image.width, 7u);
  ASSERT_EQ(image.height, 5u);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t got = std::uint32_t{image.rgb[i * 3]} << 16 |
                              std::uint32_t{image.rgb[i * 3 + 1]} << 8 | image.rgb[i * 3 + 2];
    EXPECT_EQ(got, words[i]) << "pixel " << i;
  }
}

TEST(webpicture, refusesWhatTheDesktopRefusesAndSaysWhy) {
  struct row {
    const char* name;
    const char* file;  // written as "picture" unless null
    bool directory;    // "picture" is a folder
    bool present;
    const char* detail;  // the start of the reason
  };
  // A GIF and a WebP header with a 2x2 picture: recognised, never decoded.
  const std::string gif = std::string("GIF89a\x02\x00\x02\x00\x00\x00\x00", 13) +
                          std::string("\x2c\0\0\0\0\x02\0\x02\0\0\x02\x02\x44\x01\0\x3b", 16);
  const std::string webp =
      std::string("RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\x01\x40\0", 25) + std::string(9, '\0');
  const std::string shortbmp = "BM\x10\0\0\0";
  const row rows[] = {
      {"missing", nullptr, false, false, "cannot open: "},
      {"a folder", nullptr, true, true, "not a regular file"},
      {"empty", "", false, true, "not a picture in a format this program reads (BMP, PNG)"},
      {"text", "hello, wall", false, true, "not a picture in a format"},
      {"bitmap cut inside its header", shortbmp.c_str(), false, true, ""},
      {"gif", gif.c_str(), false, true, "GIF: "},
      {"webp", webp.c_str(), false, true, "WebP: "},
  };
  for (const row& r : rows) {
    testsupport::scratchdir dir;
    if (r.directory) fs::create_directory("picture");
    if (r.file != nullptr) {
      const std::string bytes = r.file == gif.c_str()    ? gif
                                : r.file == webp.c_str() ? webp
                                                         : std::string(r.file);
      writebytes("picture", bytes);
    }
    platform::rgbimage image;
    image.width = 3;  // whatever was there is dropped
    const platform::bitmapresult got = platform::webreadpicture("picture", image);
    EXPECT_NE(got.status, bitmapstatus::ok) << r.name;
    EXPECT_EQ(got.present, r.present) << r.name;
    EXPECT_TRUE(got.detail.starts_with(r.detail)) << r.name << ": " << got.detail;
    EXPECT_FALSE(got.detail.empty()) << r.name;
    EXPECT_EQ(image.width, 0u) << r.name;
    EXPECT_TRUE(image.rgb.empty()) << r.name;
  }
}

// An 8-bit bitmap of two colours, every pixel the first.
std::string plainbitmap(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t offset = 14 + 40 + 2 * 4;
  std::string b(offset + std::size_t{w} * h, '\0');
  const auto put32 = [&b](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<std::uint32_t>(b.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  put32(26, 1 | 8 << 16);  // one plane, 8 bits a pixel
  put32(46, 2);            // two colours
  return b;
}

TEST(webpicture, refusesAPictureTheMemoryCannotHoldBeforeDecodingIt) {
  // The test binary's heap may grow to 1 GiB (as a small tab's might): a
  // bitmap at the size limit, 8192x4096, would take about 1.07 GiB while it
  // loads. It is refused from its header, and the heap is as usable after:
  // a quarter of it is read whole.
  testsupport::scratchdir dir;
  writebytes("large.bmp", plainbitmap(8192, 4096));
  writebytes("smaller.bmp", plainbitmap(4096, 2048));

  platform::rgbimage image;
  const platform::bitmapresult big = platform::webreadpicture("large.bmp", image);
  EXPECT_EQ(big.status, bitmapstatus::toolarge);
  EXPECT_EQ(big.width, 8192u);
  EXPECT_EQ(big.height, 4096u);
  EXPECT_TRUE(big.detail.ends_with("more memory than there is")) << big.detail;
  EXPECT_TRUE(image.rgb.empty());

  const platform::bitmapresult fits = platform::webreadpicture("smaller.bmp", image);
  EXPECT_EQ(fits.status, bitmapstatus::ok) << fits.detail;
  EXPECT_EQ(image.width, 4096u);
  EXPECT_EQ(image.rgb.size(), std::size_t{4096} * 2048 * 3);
}

// JPEG files the fuzzer found, on which this build's stb_image reads or writes
// outside its tables: every JPEG is refused before a decoder sees it.
TEST(webpicture, refusesEveryJpegBeforeDecodingIt) {
  for (const char* name :
       {"e6e20a7be0853728f0fbd3eaa73b2f543f69e259", "842ff0117e8719c9d325ebb1c6af6e1b31beef61",
        "a1a2650d5b8bcdab4bf702e00e3dd781ce8cf05a"}) {
    SCOPED_TRACE(name);
    platform::rgbimage image;
    const platform::bitmapresult got = platform::webreadpicture(
        (std::string(PELLUM_SOURCE "/fuzz/corpus/") + name).c_str(), image);
    EXPECT_EQ(got.status, bitmapstatus::unreadable);
    EXPECT_EQ(got.detail, "JPEG: not read (its decoder is not safe on damaged files)");
    EXPECT_TRUE(image.rgb.empty());
  }
}

}  // namespace
