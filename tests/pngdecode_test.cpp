// PNG through the real reader: every colour type, bit depth and interlacing,
// with and without a transparent colour, written by tests/data/mkpngmatrix.py
// with pseudo-random pixels and compared texel for texel with the RGB that
// the script computes from the samples it wrote (and that ImageMagick's
// decode agrees with); damaged image data refused with libpng's reason and
// the wall kept; a read abandoned between rows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/bitmapreader.h"
#include "core/errorlog.h"
#include "demo/texture.h"
#include "testsupport.h"

namespace {

struct pngcase {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::string logtext() {
  return testsupport::readfile(logfilename);
}

// Runs `command`; its standard output, or "" when it failed.
bool run(const std::string& command, std::string& output) {
  output.clear();
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return false;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  return pclose(p) == 0;
}

class pngfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::resetdemo();
    std::string out;
    ASSERT_TRUE(run("python3 '" PELLUM_TESTDATA "/mkpngmatrix.py' . 2>&1", out)) << out;
    std::ifstream listing("cases.txt");
    pngcase c;
    while (listing >> c.name >> c.width >> c.height) cases.push_back(c);
    std::ifstream damagedlisting("damaged.txt");
    for (std::string name; damagedlisting >> name;) damaged.push_back(name);
  }
  void TearDown() override { testsupport::resetdemo(); }

  testsupport::scratchdir dir;
  std::vector<pngcase> cases;
  std::vector<std::string> damaged;
};

// The file names of the cases the script writes, so that a script that
// stopped writing some would not pass unnoticed: 5 colour types, their legal
// depths, plain or interlaced (at five sizes), tRNS where the type allows it.
TEST_F(pngfiles, theMatrixIsComplete) {
  std::size_t trns = 0, adam7 = 0;
  for (const pngcase& c : cases) {
    trns += c.name.find("_trns") != std::string::npos;
    adam7 += c.name.find("_adam7") != std::string::npos;
  }
  // Grey 5 depths, RGB 2, palette 4 with tRNS (x2); grey+alpha 2, RGBA 2.
  const std::size_t plain = (5 + 2 + 4) * 2 + 2 + 2;
  EXPECT_EQ(adam7, plain * 5);
  EXPECT_EQ(trns, (5 + 2 + 4) * 6);
  EXPECT_EQ(cases.size(), plain * 6 + 6);  // and the six with odd metadata
  EXPECT_EQ(damaged.size(), 10u);
}

// Every picture gives, texel for texel, the texels of the RGB the rule makes
// of its samples; nothing is logged. The cases that differ are listed
// together, each with its first wrong texel.
TEST_F(pngfiles, everyColourTypeDepthAndInterlacingFollowsTheRule) {
  ASSERT_FALSE(cases.empty());
  std::string wrong;
  for (const pngcase& c : cases) {
    const std::string rgb = testsupport::readfile(c.name + ".rgb");
    ASSERT_EQ(rgb.size(), std::size_t{c.width} * c.height * 3) << c.name;
    logdelete();
    loadbackground(texture, (c.name + ".png").c_str());
    if (texture.width != c.width || texture.height != c.height) {
      wrong += "\n" + c.name + ": " + std::to_string(texture.width) + "x" +
               std::to_string(texture.height) + logtext();
      continue;
    }
    EXPECT_EQ(logtext(), "") << c.name;
    for (std::size_t i = 0; i < std::size_t{c.width} * c.height; ++i) {
      const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(rgb[i * 3 + k]); };
      if (texture.texels[i] == texelof(byte(0), byte(1), byte(2))) continue;
      const color4& t = texture.texels[i];
      wrong += "\n" + c.name + ": texel (" + std::to_string(i % c.width) + ", " +
               std::to_string(i / c.width) + ") is (" + std::to_string(t.r * 255) + ", " +
               std::to_string(t.g * 255) + ", " + std::to_string(t.b * 255) + "), not (" +
               std::to_string(byte(0)) + ", " + std::to_string(byte(1)) + ", " +
               std::to_string(byte(2)) + ")";
      break;
    }
  }
  EXPECT_EQ(wrong, "");
}

// The RGB the script computes is what an independent decoder makes of its
// files: ImageMagick's 16-bit samples, alpha off, cut to their high byte.
TEST_F(pngfiles, theExpectedPicturesAgreeWithImageMagick) {
  std::string path;
  ASSERT_TRUE(run("command -v convert", path) && !path.empty())
      << "ImageMagick's convert is needed for this test";
  ASSERT_FALSE(cases.empty());
  for (const pngcase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string samples;
    ASSERT_TRUE(
        run("convert '" + c.name + ".png' -alpha off -depth 16 -endian MSB rgb:- 2>/dev/null",
            samples));
    std::string high;
    for (std::size_t i = 0; i < samples.size(); i += 2) high += samples[i];
    EXPECT_EQ(high, testsupport::readfile(c.name + ".rgb"));
  }
}

// Damaged image data is refused with libpng's reason; the picture on the
// wall stays.
TEST_F(pngfiles, damagedImageDataIsRefusedAndTheWallKept) {
  const struct {
    const char* name;
    const char* reason;
  } expected[] = {
      {"idat_bad_crc", "IDAT: CRC error"},
      {"idat_bad_stream_header", "IDAT: incorrect header check"},
      {"idat_bad_block_length", "IDAT: invalid stored block lengths"},
      {"idat_stream_cut", "Not enough image data"},
      {"idat_rows_missing", "Not enough image data"},
      {"idat_too_much_data", "IDAT: Too much image data"},
      {"idat_garbage_after_stream", "IDAT: Extra compressed data"},
      {"idat_bad_checksum", "IDAT: incorrect data check"},
      {"palette_index_past_end", "pixel outside the palette"},
      {"palette_index_past_end_2bit_adam7", "pixel outside the palette"},
  };
  ASSERT_EQ(damaged.size(), std::size(expected));
  loadbackground(texture, "c2_d8_plain_13x11.png");
  ASSERT_EQ(texture.width, 13u) << logtext();
  const std::vector<color4> wall = texture.texels;
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const std::string file = std::string(e.name) + ".png";
    logdelete();
    EXPECT_FALSE(replacebackground(texture, file.c_str()));
    EXPECT_EQ(texture.width, 13u);
    EXPECT_TRUE(texture.texels == wall);
    EXPECT_TRUE(testsupport::logholds(
        logtext(), {{"err", "hbm is NULL", "texture.cpp"},
                    {"err", file + " refused: PNG: " + e.reason, "texture.cpp"}}));
  }
}

// A read told to stop gives up between rows, without a picture.
TEST_F(pngfiles, aReadIsAbandonedWhenItsFlagIsSet) {
  std::atomic<bool> stop{true};
  platform::abandonreadswhen(&stop);
  struct forget {
    ~forget() { platform::abandonreadswhen(nullptr); }
  } forgetflag;
  for (const char* name : {"c2_d8_plain_13x11.png", "c0_d1_adam7_13x11.png"}) {
    SCOPED_TRACE(name);
    platform::rgbimage image;
    const platform::bitmapresult r = platform::readbitmap(name, image);
    EXPECT_EQ(r.status, platform::bitmapstatus::unreadable);
    EXPECT_EQ(r.detail, "abandoned");
    EXPECT_TRUE(image.rgb.empty());
  }
  stop = false;
  platform::rgbimage image;
  EXPECT_EQ(platform::readbitmap("c2_d8_plain_13x11.png", image).status,
            platform::bitmapstatus::ok);
  const std::string rgb = testsupport::readfile("c2_d8_plain_13x11.rgb");
  EXPECT_EQ(image.rgb, std::vector<std::uint8_t>(rgb.begin(), rgb.end()));
}

}  // namespace
