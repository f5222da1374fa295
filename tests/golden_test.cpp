// Golden frames: each script in data/golden is replayed against the picture
// checked in beside it, and every frame's pixels must hash to the value
// recorded in <script>.hashes (FNV-1a 64 over the 320x240 pixel words
// (R << 16) | (G << 8) | B, each as four little-endian bytes, rows from the top).
//
// With PELLUM_GOLDEN_UPDATE=1 in the environment the hashes are recorded
// instead of compared (see data/golden/regenerate.sh).
#include <gtest/gtest.h>

// The frames are decoded by libpng on Linux, by stb_image on Windows; either
// is a decoder of its own, not the writer's library.
#ifdef _WIN32
#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#else
#include <png.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport.h"

#ifdef PELLUM_REPLAY

namespace {

namespace fs = std::filesystem;

const fs::path goldendir = fs::path(PELLUM_TESTDATA) / "golden";

std::vector<std::string> scriptnames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(goldendir, ec))
    if (e.path().extension() == ".txt") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::uint64_t fnv1a64(const std::vector<std::uint32_t>& words) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (std::uint32_t w : words) {
    for (int byte = 0; byte < 4; ++byte) {
      h ^= (w >> (8 * byte)) & 0xFF;
      h *= 0x100000001b3u;
    }
  }
  return h;
}

// The pixel words of a 320x240 PNG frame; empty if it is not one.
std::vector<std::uint32_t> framewords(const fs::path& file) {
#ifdef _WIN32
  int width = 0, height = 0, channels = 0;
  stbi_uc* rgb = stbi_load(file.string().c_str(), &width, &height, &channels, 3);
  if (rgb == nullptr) return {};
  std::vector<std::uint32_t> words;
  if (width == 320 && height == 240) {
    words.resize(320 * 240);
    for (std::size_t i = 0; i < words.size(); ++i)
      words[i] =
          (std::uint32_t{rgb[i * 3]} << 16) | (std::uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  }
  stbi_image_free(rgb);
  return words;
#else
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  const bool ok = image.width == 320 && image.height == 240 &&
                  png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (!ok) return {};
  std::vector<std::uint32_t> words(320 * 240);
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] =
        (std::uint32_t{rgb[i * 3]} << 16) | (std::uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  return words;
#endif
}

std::string hex(std::uint64_t h) {
  char text[20];
  std::snprintf(text, sizeof text, "%016" PRIx64, h);
  return text;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Every script at each of these thread counts (more threads than this
// machine's cores among them): the same frames, whichever thread draws a row.
const unsigned threadcounts[] = {1, 2, 3, 7};

class goldentest : public ::testing::TestWithParam<std::tuple<std::string, unsigned>> {};

TEST_P(goldentest, framesMatchTheRecordedHashes) {
  const std::string name = std::get<0>(GetParam());
  const std::string threads = std::to_string(std::get<1>(GetParam()));
  testsupport::scratchdir dir;
  fs::copy_file(goldendir / "background.bmp", "background.bmp");

#ifdef _WIN32
  // cmd.exe takes away the first and the last quote of a command that starts
  // with one, so the whole command is quoted once more.
  const std::string command = "\"\"" + fs::path(PELLUM_REPLAY).make_preferred().string() +
                              "\" --threads " + threads + " --out frames \"" +
                              (goldendir / (name + ".txt")).make_preferred().string() +
                              "\" >stdout.txt 2>stderr.txt\"";
  const int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << testsupport::readfile("stderr.txt");
#else
  const std::string command = std::string("'") + PELLUM_REPLAY + "' --threads " + threads +
                              " --out frames '" + (goldendir / (name + ".txt")).string() +
                              "' >stdout.txt 2>stderr.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0)
      << testsupport::readfile("stderr.txt");
#endif

  std::vector<std::string> hashes;
  for (int n = 1;; ++n) {
    char file[32];
    std::snprintf(file, sizeof file, "frames/frame-%05d.png", n);
    if (!fs::exists(file)) break;
    const std::vector<std::uint32_t> words = framewords(file);
    ASSERT_FALSE(words.empty()) << file << " is not a 320x240 PNG";
    hashes.push_back(hex(fnv1a64(words)));
  }
  ASSERT_FALSE(hashes.empty());
  const std::string printed = testsupport::readfile("stdout.txt");
  EXPECT_TRUE(printed.starts_with("frames=" + std::to_string(hashes.size()) + " ")) << printed;
  // The line ends in "\r\n" on Windows.
  const std::string line = printed.substr(0, printed.find_last_not_of("\r\n") + 1);
  EXPECT_TRUE(line.ends_with(" threads=" + threads)) << printed;

  const fs::path expectedfile = goldendir / (name + ".hashes");
  const char* update = std::getenv("PELLUM_GOLDEN_UPDATE");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream out(expectedfile);
    for (const std::string& h : hashes) out << h << '\n';
    ASSERT_TRUE(out.flush()) << "cannot write " << expectedfile;
    return;
  }

  const std::vector<std::string> expected = lines(testsupport::readfile(expectedfile));
  ASSERT_FALSE(expected.empty()) << expectedfile << " is missing: run regenerate.sh";
  ASSERT_EQ(hashes.size(), expected.size()) << "frames run";
  for (std::size_t i = 0; i < hashes.size(); ++i)
    EXPECT_EQ(hashes[i], expected[i]) << name << " frame " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    golden, goldentest,
    ::testing::Combine(::testing::ValuesIn(scriptnames()), ::testing::ValuesIn(threadcounts)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, unsigned>>& info) {
      return std::get<0>(info.param) + "_threads" + std::to_string(std::get<1>(info.param));
    });

// The set of scripts is part of the test: an empty or missing folder must not
// pass as "nothing to compare".
TEST(goldenset, everyScriptHasItsHashes) {
  const std::vector<std::string> names = scriptnames();
  EXPECT_FALSE(names.empty()) << "no scripts in " << goldendir;
  for (const std::string& name : names)
    EXPECT_TRUE(fs::exists(goldendir / (name + ".hashes"))) << name;
}

}  // namespace

#endif  // PELLUM_REPLAY
