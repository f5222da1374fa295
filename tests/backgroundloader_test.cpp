// A dropped picture read beside the frame loop: the loader's worker against
// real files made by ImageMagick, and the readers and the texel conversion
// giving up once their read is abandoned.
#include "demo/backgroundloader.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/bitmapreader.h"
#include "core/errorlog.h"
#include "demo/texture.h"
#include "sdl/sdlbitmap.h"
#include "sdl/sdlimage.h"
#include "testsupport.h"

namespace {

using testsupport::readfile;

bool shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

std::string logtext() {
  return readfile(logfilename);
}

void expectsame(const texturemap& got, const texturemap& want) {
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_TRUE(got.texels == want.texels);
  EXPECT_EQ(got.rgb8, want.rgb8);
}

// The picture the frame loop's own reader makes of `file`, logging nothing.
texturemap readdirectly(const char* file) {
  texturemap tex;
  EXPECT_EQ(readbackground(file, tex).status, platform::bitmapstatus::ok) << file;
  return tex;
}

class backgroundloadertest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::resetdemo();
    ASSERT_TRUE(
        shell("convert -size 64x48 gradient:'#a00000-#00a000' BMP3:wall.bmp && "
              "convert -size 3x5 xc:'rgb(0,0,255)' PNG24:'dropped photo.png' && "
              "convert -size 7x2 xc:'rgb(10,200,30)' BMP3:green.bmp && "
              "head -c 60 'dropped photo.png' >cut.png"));
    loadbackground(texture, "wall.bmp");
    ASSERT_EQ(texture.width, 64u);
    logdelete();
  }
  void TearDown() override {
    loader.stop();
    testsupport::resetdemo();
  }

  // Runs the frame loop's side until the loader has nothing more to give,
  // as pump does between frames: the names of the pictures that went on the
  // wall, in order. A loader still busy after a minute counts as hung.
  std::vector<std::string> untilidle() {
    std::vector<std::string> taken;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const bool wasbusy = loader.busy();
      std::string name;
      if (loader.finish(texture, name)) taken.push_back(name);
      if (!wasbusy) break;
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "the loader is still busy after a minute";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return taken;
  }

  testsupport::scratchdir dir;
  // The worker reads with SDL, which keeps its error text per thread.
  backgroundloader loader{[] { SDL_TLSCleanup(); }};
};

TEST_F(backgroundloadertest, theDroppedPictureArrivesWhole) {
  for (const char* file : {"dropped photo.png", "green.bmp", "wall.bmp"}) {
    SCOPED_TRACE(file);
    loader.request(file);
    EXPECT_EQ(untilidle(), std::vector<std::string>{file});
    expectsame(texture, readdirectly(file));
  }
  // "background now" is the caller's record; the loader writes none for a
  // picture that was read.
  EXPECT_EQ(logtext(), "");
}

// The requests of one frame, then what the wall and the log show once the
// loader is done: only the last request counts.
TEST_F(backgroundloadertest, aNewerRequestReplacesTheOlder) {
  ASSERT_TRUE(shell("convert -size 8192x4096 xc:'rgb(250,250,0)' BMP3:big.bmp"));
  const struct {
    std::vector<const char*> requests;
    bool apart;           // a while between the requests (else all in one frame)
    const char* arrives;  // the picture put on the wall, nullptr for none
    const char* record;   // the log afterwards holds this, or nothing when ""
  } cases[] = {
      {{"big.bmp", "green.bmp"}, false, "green.bmp", ""},
      // The large picture is being read when the next request comes.
      {{"big.bmp", "green.bmp"}, true, "green.bmp", ""},
      {{"big.bmp", "dropped photo.png", "wall.bmp"}, true, "wall.bmp", ""},
      {{"big.bmp", "cut.png"}, true, nullptr, "cut.png refused: PNG: file ends inside a chunk"},
      // The earlier ones are finished, not yet taken, when the next comes.
      {{"cut.png", "missing.bmp", "green.bmp"}, true, "green.bmp", ""},
      {{"green.bmp", "missing.bmp"}, true, nullptr, "hbm is NULL"},
      {{"missing.bmp", "green.bmp"}, false, "green.bmp", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requests.back());
    loadbackground(texture, "wall.bmp");
    logdelete();
    for (const char* file : c.requests) {
      if (c.apart && file != c.requests.front())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      loader.request(file);
    }
    const std::vector<std::string> taken = untilidle();
    const char* wall = c.arrives != nullptr ? c.arrives : "wall.bmp";
    if (c.arrives == nullptr) {
      EXPECT_TRUE(taken.empty()) << taken.front();
    } else {
      EXPECT_EQ(taken, std::vector<std::string>{c.arrives});
    }
    expectsame(texture, readdirectly(wall));
    const std::string log = logtext();
    if (*c.record == 0) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find(c.record), std::string::npos) << log;
      EXPECT_EQ(log.find("refused", log.find("refused") + 1), std::string::npos) << log;
    }
  }
}

// A file that gives no picture leaves the wall as it was, and the log holds
// what loadbackground writes for it, record for record.
TEST_F(backgroundloadertest, aRefusedFileLeavesTheWallAndLogsAsTheLoaderDoes) {
  ASSERT_TRUE(shell("mkdir folder && printf 'BM' >short.bmp"));
  const texturemap wall = readdirectly("wall.bmp");
  for (const char* file : {"cut.png", "missing.bmp", "folder", "short.bmp"}) {
    SCOPED_TRACE(file);
    texturemap scratch;
    logdelete();
    loadbackground(scratch, file);
    const std::string want = logtext();
    ASSERT_NE(want, "");
    logdelete();
    loader.request(file);
    EXPECT_TRUE(untilidle().empty());
    expectsame(texture, wall);
    EXPECT_EQ(logtext(), want);
  }
}

// Stopping while a large picture is read ends the worker and puts nothing on
// the wall; later requests are let go. (That the read stops part way is
// shown stage by stage below.)
TEST_F(backgroundloadertest, stopAbandonsTheReadInProgress) {
  ASSERT_TRUE(shell("convert -size 8192x4096 xc:'rgb(250,250,0)' BMP3:big.bmp"));
  const texturemap wall = readdirectly("wall.bmp");
  loader.request("big.bmp");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  loader.stop();
  EXPECT_FALSE(loader.busy());
  std::string name;
  EXPECT_FALSE(loader.finish(texture, name));
  loader.request("green.bmp");
  EXPECT_FALSE(loader.busy());
  expectsame(texture, wall);
  EXPECT_EQ(logtext(), "");
}

// ---------------------------------------------------------------------------
// The stages of a read give up once it is abandoned.

std::atomic<bool> abandon{false};

class abandonedread : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::resetdemo();
    ASSERT_TRUE(
        shell("convert -size 40x30 gradient:'#102030-#f0e0d0' BMP3:wall.bmp && "
              "convert -size 40x30 gradient:'#102030-#f0e0d0' BMP2:core.bmp && "
              "convert -size 40x30 gradient:'#102030-#f0e0d0' -colors 16 "
              "-compress RLE BMP3:rle.bmp"));
    abandon = false;
    platform::abandonreadswhen(&abandon);
  }
  void TearDown() override {
    platform::abandonreadswhen(nullptr);
    platform::usebitmapreader(previous);
    testsupport::resetdemo();
  }

  platform::bitmapreader previous = platform::usebitmapreader(platform::sdlreadpicture);
  testsupport::scratchdir dir;
};

// SDL's bitmap decoder reads through a stream whose reads fail once the
// read is abandoned.
TEST_F(abandonedread, sdlsBitmapDecoderStops) {
  for (const char* file : {"wall.bmp", "core.bmp", "rle.bmp"}) {
    SCOPED_TRACE(file);
    platform::rgbimage out;
    abandon = false;
    ASSERT_EQ(platform::sdlreadbitmap(file, out).status, platform::bitmapstatus::ok);
    EXPECT_EQ(out.width, 40u);
    abandon = true;
    const platform::bitmapresult result = platform::sdlreadbitmap(file, out);
    EXPECT_EQ(result.status, platform::bitmapstatus::unreadable);
    EXPECT_EQ(result.detail, "abandoned");
    EXPECT_TRUE(out.rgb.empty());
  }
}

// A reader that finishes and then finds its read abandoned: the texel
// conversion that follows gives up on its own.
platform::bitmapresult readthenabandon(const char* filename, platform::rgbimage& out) {
  const platform::bitmapresult result = platform::sdlreadpicture(filename, out);
  abandon = true;
  return result;
}

TEST_F(abandonedread, theTexelConversionStops) {
  platform::usebitmapreader(readthenabandon);
  texturemap tex;
  const platform::bitmapresult result = readbackground("wall.bmp", tex);
  EXPECT_EQ(result.status, platform::bitmapstatus::unreadable);
  EXPECT_EQ(result.detail, "abandoned");
  EXPECT_EQ(tex.width, 0u);
  EXPECT_TRUE(tex.texels.empty());
  EXPECT_TRUE(tex.rgb8.empty());

  // Not abandoned, the same bytes make the whole picture, and the bytes are
  // let go once the texels are made.
  abandon = false;
  platform::usebitmapreader(platform::sdlreadpicture);
  platform::rgbimage image;
  ASSERT_EQ(platform::sdlreadpicture("wall.bmp", image).status, platform::bitmapstatus::ok);
  ASSERT_TRUE(maketexture(image, tex));
  EXPECT_TRUE(image.rgb.empty());
  texturemap direct;
  loadbackground(direct, "wall.bmp");
  expectsame(tex, direct);
}

}  // namespace
