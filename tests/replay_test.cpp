// The replay tool, run as its built binary: command line, script errors,
// output directory, the frames it writes and the line it prints.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "demo/errorlog.h"
#include "display/textdraw.h"
#include "testsupport.h"

#ifdef PELLUM_REPLAY

namespace {

namespace fs = std::filesystem;

struct outcome {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

struct picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;  // (R << 16) | (G << 8) | B

  std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
    return pixels[std::size_t{y} * width + x];
  }
};

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

picture readpng(const fs::path& file) {
  picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return p;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return p;
  }
  p.width = image.width;
  p.height = image.height;
  p.pixels.resize(std::size_t{p.width} * p.height);
  for (std::size_t i = 0; i < p.pixels.size(); ++i)
    p.pixels[i] =
        (std::uint32_t{rgb[i * 3]} << 16) | (std::uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  return p;
}

// Splits "frames=N ms_per_frame=X.XXX\n", the whole output, into N and X.
bool lastline(const std::string& out, std::string& frames, std::string& ms) {
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view head = "frames=", middle = " ms_per_frame=";
  const std::size_t gap = out.find(middle);
  if (!out.starts_with(head) || gap == std::string::npos || !out.ends_with('\n')) return false;
  frames = out.substr(head.size(), gap - head.size());
  ms = out.substr(gap + middle.size(), out.size() - 1 - gap - middle.size());
  const std::size_t point = ms.find('.');
  return digits(frames) && point != std::string::npos && digits(ms.substr(0, point)) &&
         ms.size() - point - 1 == 3 && digits(ms.substr(point + 1));
}

class replaytest : public ::testing::Test {
 protected:
  testsupport::scratchdir dir;

  // Runs pellum-replay in the scratch directory; stdout and stderr are
  // caught in files there.
  outcome run(const std::vector<std::string>& args) {
    std::string command = quoted(PELLUM_REPLAY);
    for (const std::string& a : args) {
      command += ' ';
      command += quoted(a);
    }
    command += " >stdout.txt 2>stderr.txt";
    const int raw = std::system(command.c_str());
    outcome o;
    if (raw != -1 && WIFEXITED(raw)) o.status = WEXITSTATUS(raw);
    o.out = testsupport::readfile("stdout.txt");
    o.err = testsupport::readfile("stderr.txt");
    return o;
  }

  static void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  // Names in the scratch directory besides the captured output.
  static std::set<std::string> entries() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
    names.erase("stdout.txt");
    names.erase("stderr.txt");
    return names;
  }

  // The frames of a run with --out, decoded.
  std::vector<picture> frames(const std::string& script) {
    fs::remove_all("frames");
    write("script.txt", script);
    const outcome o = run({"--out", "frames", "script.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<picture> shown;
    for (int n = 1; fs::exists("frames/" + name(n)); ++n)
      shown.push_back(readpng("frames/" + name(n)));
    EXPECT_TRUE(o.out.starts_with("frames=" + std::to_string(shown.size()) + " ")) << o.out;
    return shown;
  }

  static std::string name(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "frame-%05d.png", n);
    return text;
  }
};

TEST_F(replaytest, badScriptLinesAreNamedAndNothingRuns) {
  struct badcase {
    std::string script;
    int line;
    std::string message;
  };
  const std::vector<badcase> cases = {
      {"0 0 0\n-1 0 0\n", 2, "clock -1 is negative"},
      {"-99999999999999999999999 0 0\n", 1, "clock -99999999999999999999999 is negative"},
      {"4294967296 0 0\n", 1, "clock 4294967296 is out of range"},
      {"99999999999999999999999 0 0\n", 1, "clock 99999999999999999999999 is out of range"},
      {"abc 0 0\n", 1, "clock 'abc' is not a whole number"},
      {"1.5 0 0\n", 1, "clock '1.5' is not a whole number"},
      {"+5 0 0\n", 1, "clock '+5' is not a whole number"},
      {"0x10 0 0\n", 1, "clock '0x10' is not a whole number"},
      {"0 2147483648 0\n", 1, "X 2147483648 is out of range"},
      {"0 0 -2147483649\n", 1, "Y -2147483649 is out of range"},
      {"0 1e3 0\n", 1, "X '1e3' is not a whole number"},
      {"0 - 0\n", 1, "X '-' is not a whole number"},
      {"7\n", 1, "missing X and Y"},
      {"7 5\n", 1, "missing Y"},
      {"# warm-up\n\n0 0 0 a\n  \t\n0 0 0 q\n", 5, "unknown key 'q'"},
      {"0 0 0 0\n", 1, "unknown key '0'"},
      {"0 0 0 escape\n", 1, "unknown key 'escape'"},
      {"0 0 0 a,s\n", 1, "unknown key 'a,s'"},
      {"0 0 0 # trailing note\n", 1, "unknown key '#'"},
      {"0 0 0 \x01\n", 1, "unknown key '\\x01'"},
      {std::string("0 0 0 a\0b\n", 10), 1, "unknown key 'a\\x00b'"},
  };
  for (const badcase& c : cases) {
    SCOPED_TRACE(c.script);
    fs::remove("script.txt");
    write("script.txt", c.script);
    const outcome o = run({"--out", "frames", "script.txt"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("pellum-replay: script.txt:" + std::to_string(c.line) + ": " + c.message),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.out, "");
    // No log, no frame directory: the script is checked before the demo runs.
    EXPECT_EQ(entries(), std::set<std::string>{"script.txt"});
  }
}

TEST_F(replaytest, unreadableScriptIsNamed) {
  fs::create_directory("adir");
  for (const std::string script : {"missing.txt", "adir"}) {
    SCOPED_TRACE(script);
    const outcome o = run({"--out", "frames", script});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("pellum-replay: " + script + ": cannot read"), std::string::npos) << o.err;
    EXPECT_EQ(entries(), std::set<std::string>{"adir"});
  }
}

TEST_F(replaytest, badUsageGivesTheUsageLine) {
  write("a.txt", "0 0 0\n");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--out"},
      {"--out", "frames"},
      {"a.txt", "--out"},
      {"--out", "", "a.txt"},
      {"--out", "x", "--out", "y", "a.txt"},
      {"--frames", "a.txt"},
      {"-o", "x", "a.txt"},
      {"a.txt", "a.txt"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const outcome o = run(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("usage: pellum-replay [--out DIR] SCRIPT"), std::string::npos) << o.err;
    EXPECT_EQ(entries(), std::set<std::string>{"a.txt"});
  }
}

TEST_F(replaytest, unusableOutputDirectoryStopsBeforeTheRun) {
  write("script.txt", "0 0 0\n");
  write("plain", "not a directory");
  for (const std::string out : {"plain", "plain/sub"}) {
    SCOPED_TRACE(out);
    const outcome o = run({"--out", out, "script.txt"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("pellum-replay: output directory " + out), std::string::npos) << o.err;
    EXPECT_EQ(entries(), (std::set<std::string>{"script.txt", "plain"}));
  }
}

TEST_F(replaytest, frameThatCannotBeWrittenEndsTheRunWithStatusOne) {
  write("script.txt", "0 0 0\n10 0 0\n20 0 0\n30 0 0\n");
  fs::create_directories("frames/" + name(2));  // a directory where frame 2 goes
  const outcome o = run({"--out", "frames", "script.txt"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("pellum-replay: cannot write frames/" + name(2)), std::string::npos)
      << o.err;
  EXPECT_TRUE(fs::is_regular_file("frames/" + name(1)));
  EXPECT_FALSE(fs::exists("frames/" + name(3)));
  // The demo still ended the ordinary way.
  EXPECT_TRUE(fs::exists(logfilename));
}

TEST_F(replaytest, lastLineGivesFramesAndMeanTime) {
  struct runcase {
    std::string script;
    std::string frames;
  };
  const std::vector<runcase> cases = {
      {"0 160 120\n16 160 120\n33 160 120\n", "3"},
      {"", "0"},
      {"# only a comment\n\n", "0"},
      {"0 0 0 esc\n10 0 0\n", "0"},  // Escape before the first frame
      {"0 0 0\n10 0 0 Esc\n20 0 0\n", "1"},
  };
  for (const runcase& c : cases) {
    SCOPED_TRACE(c.script);
    write("script.txt", c.script);
    const outcome o = run({"script.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::string frames, ms;
    ASSERT_TRUE(lastline(o.out, frames, ms)) << o.out;
    EXPECT_EQ(frames, c.frames);
    if (c.frames == "0") {
      EXPECT_EQ(ms, "0.000");
    }
    // The demo ran: its log is there even when no frame was.
    EXPECT_TRUE(fs::exists(logfilename));
  }
}

TEST_F(replaytest, outWritesOnePngPerFrameIntoANewDirectory) {
  write("script.txt", "0 160 120\n16 160 120\n# pause\n33 160 120 9\n50 160 120\n");
  const outcome o = run({"--out", "a/b/frames", "script.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.substr(0, 9), "frames=4 ");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator("a/b/frames")) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{name(1), name(2), name(3), name(4)}));
  for (const std::string& n : names) {
    const picture p = readpng("a/b/frames/" + n);
    EXPECT_EQ(p.width, 320u) << n;
    EXPECT_EQ(p.height, 240u) << n;
  }
  // A second run over the same directory replaces the frames.
  EXPECT_EQ(run({"--out", "a/b/frames", "script.txt"}).status, 0);
}

// The first frame's camera is not a number: every traced pixel reads texel
// (0, 0) of the wall; the bottom row is never traced and stays black.
TEST_F(replaytest, firstFrameIsTheTopLeftTexelAboveABlackBottomRow) {
  // Without a picture the wall is pure blue.
  std::vector<picture> shown = frames("0 160 120\n");
  ASSERT_EQ(shown.size(), 1u);
  const picture& blue = shown[0];
  ASSERT_EQ(blue.pixels.size(), 320u * 240u);
  for (std::uint32_t y = 0; y < 240; ++y)
    for (std::uint32_t x = 0; x < 320; ++x)
      ASSERT_EQ(blue.at(x, y), y == 239 ? 0x000000u : 0x0000FFu) << x << "," << y;

  // A 3x2 picture written by ImageMagick: its top-left pixel everywhere.
  ASSERT_EQ(std::system("convert -size 3x2 xc:'#17A5C3' -fill '#FF0000' -draw 'point 1,0' "
                        "-fill '#00FF00' -draw 'point 0,1' -type TrueColor BMP3:background.bmp"),
            0);
  shown = frames("0 160 120\n");
  ASSERT_EQ(shown.size(), 1u);
  const picture& texel = shown[0];
  ASSERT_EQ(texel.pixels.size(), 320u * 240u);
  for (std::uint32_t y = 0; y < 240; ++y)
    for (std::uint32_t x = 0; x < 320; ++x)
      ASSERT_EQ(texel.at(x, y), y == 239 ? 0x000000u : 0x17A5C3u) << x << "," << y;
}

TEST_F(replaytest, keyNamesInAnyLetterCaseAndCarriageReturns) {
  // The same run written with lower-case keys, with upper-case keys and
  // Windows line ends, and with tabs; it must give the same frames.
  const std::string lower = "0 160 120\n100 160 120 a s\n600 100 140 d 3\n900 100 140 f\n";
  const std::string upper =
      "# upper case\r\n0 160 120\r\n\r\n100 160 120 A S\r\n600 100 140 D 3\r\n900 100 140 F\r\n";
  const std::string tabs = "0\t160\t120\n100\t160\t120\ta\tS\n600 100 140\tD\t3\n900 100 140 f";
  const std::vector<picture> a = frames(lower);
  ASSERT_EQ(a.size(), 4u);
  const std::vector<picture> b = frames(upper);
  const std::vector<picture> c = frames(tabs);
  ASSERT_EQ(b.size(), 4u);
  ASSERT_EQ(c.size(), 4u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].pixels, b[i].pixels) << "frame " << i + 1;
    EXPECT_EQ(a[i].pixels, c[i].pixels) << "frame " << i + 1;
  }

  // And the keys do something: without them the frames differ from frame 2
  // on (the drop made in frame 2 is traced from frame 3).
  const std::vector<picture> none = frames("0 160 120\n100 160 120\n600 100 140\n900 100 140\n");
  ASSERT_EQ(none.size(), 4u);
  EXPECT_EQ(none[1].pixels, a[1].pixels);
  EXPECT_NE(none[2].pixels, a[2].pixels);
  EXPECT_NE(none[3].pixels, a[3].pixels);

  // The widest values of each field are taken and run.
  write("script.txt", "4294967295 2147483647 -2147483648\n0 -2147483648 2147483647 a\n");
  const outcome o = run({"script.txt"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.substr(0, 9), "frames=2 ");
}

TEST_F(replaytest, frameRateBoxWhileFIsHeld) {
  // The first one-second window closes in frame 3 (clock 1000) after two
  // frames; frame 4 shows fps=2.
  const std::vector<picture> plain = frames("0 160 120\n500 160 120\n1000 160 120\n1500 160 120\n");
  const std::vector<picture> held =
      frames("0 160 120\n500 160 120 F\n1000 160 120\n1500 160 120 f\n");
  ASSERT_EQ(plain.size(), 4u);
  ASSERT_EQ(held.size(), 4u);
  const auto withtext = [](picture p, const std::string& text) {
    display::drawtext(p.pixels.data(), 320 * 4, 320, 240, 0, 0, text);
    return p.pixels;
  };
  EXPECT_EQ(held[0].pixels, plain[0].pixels);
  EXPECT_EQ(held[1].pixels, withtext(plain[1], "fps=0"));
  EXPECT_EQ(held[2].pixels, plain[2].pixels);
  EXPECT_EQ(held[3].pixels, withtext(plain[3], "fps=2"));
  // The box is white with black text at the top-left corner.
  EXPECT_EQ(held[3].at(0, 0), 0xFFFFFFu);
  EXPECT_NE(plain[3].at(0, 0), 0xFFFFFFu);
}

}  // namespace

#endif  // PELLUM_REPLAY
