// Fuzzes the background loader: each input is written to a file, loaded into
// a texture and the texture checked, then loaded again through the web
// build's picture reader and checked the same way. Every format goes through the same reader
// as in the program: bitmaps, PNG, JPEG and WebP are decoded, GIF, TIFF and
// the rest are refused after their header check. Run with a scratch copy of
// the seeds:
//
//   loader_fuzz -max_total_time=60 -rss_limit_mb=2560 -timeout=60
//               -artifact_prefix=$PWD/artifacts/ CORPUSCOPY
//
// (fuzz/run.sh does all of it: build, scratch copy of fuzz/corpus, run.)
//
// The loader writes its error records to the log file in the working
// directory, so each input is loaded inside a temporary directory of the
// fuzzer's own (the working directory is restored after it, so that relative
// corpus paths keep working), and the log is removed after every input. Give
// -artifact_prefix an absolute path: a crash report is written from inside.
//
// Every allocation SDL makes is watched: an input that makes SDL ask for more
// than its file could legitimately need fails. Uncompressed pixel data must
// be in the file, so such a file may cost at most 24 bytes a byte (a 1-bit
// picture's 8-bit RGB copy); run-length codes can describe a whole picture in
// a few bytes, so a compressed file may cost what a picture of the size it
// claims costs.
//
// The other formats are compressed too: SDL may ask for a few times what a
// picture of the size their header claims costs, and nothing at all when the
// check refuses the header. JPEG is decoded by libjpeg-turbo, whose own
// allocations are not watched here; the header check bounds them the same way.
//
// Compressed pictures the header check accepts at more than 2^16 pixels are
// skipped: they may cost what a picture of that size costs by design (up to
// 2^25 pixels, seconds each under the sanitizers), and they reach no code
// that smaller ones do not. JPEGs of more scans than are decoded are not
// skipped: they are refused before decoding, whatever their size.
// Uncompressed ones are always loaded: their data must be in the file, so a
// large one the check accepts would be its fault.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "core/bitmapheader.h"
#include "core/errorlog.h"
#include "core/imageheader.h"
#include "demo/texture.h"
#include "sdl/sdlimage.h"
#include "sdlallocwatch.h"
#include "web/webpicture.h"

namespace {

std::filesystem::path workdir;
std::filesystem::path startdir;

void removeworkdir() {
  std::error_code ec;
  std::filesystem::remove_all(workdir, ec);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "loader_fuzz: %s\n", what);
  std::abort();
}

// Either empty, or width*height picture texels plus ten, every picture texel
// a colour of the loader's making: channels in 0..1, w = 1; and the packed
// copy the same picture word for word.
void checktexture(const texturemap& tex) {
  if (tex.width == 0 || tex.height == 0) {
    if (tex.width != 0 || tex.height != 0 || !tex.texels.empty()) fail("half-empty texture");
    if (!tex.rgb8.empty()) fail("packed copy of no picture");
    return;
  }
  const std::size_t count = std::size_t{tex.width} * tex.height;
  if (tex.texels.size() != count + 10) fail("texel count is not width*height+10");
  for (std::size_t i = 0; i < count; ++i) {
    const color4& t = tex.texels[i];
    if (t.w != 1) fail("texel w is not 1");
    if (!(t.r >= 0.0f && t.r <= 1.0f && t.g >= 0.0f && t.g <= 1.0f && t.b >= 0.0f && t.b <= 1.0f))
      fail("texel channel outside 0..1");
  }
  if (tex.rgb8.size() != count || firstunpacked(tex.texels.data(), tex.rgb8.data(), count) != count)
    fail("packed copy out of step with the texels");
}

constexpr std::uint64_t largestcompressed = std::uint64_t{1} << 16;

// The compression the header names, when it has the field.
std::uint32_t compressionof(const std::uint8_t* data, std::size_t size) {
  const auto le32 = [data](std::size_t at) {
    return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
           (std::uint32_t{data[at + 3]} << 24);
  };
  return size >= 34 && le32(14) >= 40 ? le32(30) : 0;
}

bool compressed(std::uint32_t compression) {
  return compression == platform::bi_rle8 || compression == platform::bi_rle4;
}

constexpr std::size_t slack = std::size_t{64} << 10;  // SDL's own bookkeeping
// What a decoder keeps whatever the picture's size (tables, state).
constexpr std::size_t decoderstate = std::size_t{256} << 10;

// The format and, for the formats other than bitmaps, the header check's
// verdict on `data`.
struct judged {
  platform::imageformat format = platform::imageformat::unknown;
  platform::headerverdict verdict;
};

judged judge(const std::uint8_t* data, std::size_t size) {
  judged j;
  j.format = platform::sniffimage(std::span(data, std::min<std::size_t>(size, 12)));
  if (j.format != platform::imageformat::bmp && j.format != platform::imageformat::unknown)
    j.verdict = platform::checkimageheader(
        j.format, std::span(data, std::min(size, platform::imageheaderbytes)), size);
  // A JPEG of more scans than are decoded is refused before its decoder
  // starts, whatever size it claims.
  if (j.format == platform::imageformat::jpeg && j.verdict.status == platform::bitmapstatus::ok &&
      !platform::jpegscansfit(std::span(data, size)).empty()) {
    j.verdict.status = platform::bitmapstatus::unreadable;
    j.verdict.detail = "too many scans";
  }
  return j;
}

// The most SDL may ask for at once while loading `data`. For a bitmap, the
// 8-bit RGB copy of the picture, at 3 bytes a pixel, is the largest thing it
// makes; the other decoders make a surface of at most 4 bytes a pixel, and
// SDL_image's own GIF decoder keeps a second buffer beside it, and its LZW
// state (about 65 kB) whatever the picture's size.
std::size_t allocationbudget(const std::uint8_t* data, std::size_t size, const judged& j) {
  if (j.format != platform::imageformat::bmp && j.format != platform::imageformat::unknown) {
    if (j.verdict.status != platform::bitmapstatus::ok) return slack;
    return 8 * j.verdict.header.width * j.verdict.header.height + decoderstate;
  }
  if (compressed(compressionof(data, size))) return 3 * largestcompressed + slack;
  return 24 * size + slack;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "loader-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
  workdir = pattern;
  startdir = std::filesystem::current_path();
  std::atexit(removeworkdir);
  if (!sdlallocwatch::install()) fail("cannot watch SDL's allocations");
  platform::usebitmapreader(platform::sdlreadpicture);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const judged j = judge(data, size);
  if (j.format == platform::imageformat::bmp || j.format == platform::imageformat::unknown) {
    const platform::headerverdict verdict = platform::checkbitmapheader(
        std::span(data, std::min(size, platform::bitmapheaderbytes)), size);
    if (verdict.status == platform::bitmapstatus::ok && compressed(verdict.header.compression) &&
        verdict.header.width * verdict.header.height > largestcompressed)
      return -1;  // not added to the corpus
  } else if (j.verdict.status == platform::bitmapstatus::ok &&
             j.verdict.header.width * j.verdict.header.height > largestcompressed) {
    return -1;
  }

  std::filesystem::current_path(workdir);
  std::FILE* f = std::fopen("background.bmp", "wb");
  if (f == nullptr) fail("cannot write the input file");
  if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write the input file");
  std::fclose(f);

  texturemap tex;
  sdlallocwatch::reset();
  loadbackground(tex, "background.bmp");
  if (sdlallocwatch::largest() > allocationbudget(data, size, j)) {
    std::fprintf(stderr, "loader_fuzz: SDL asked for %zu bytes for a %zu-byte file\n",
                 sdlallocwatch::largest(), size);
    std::abort();
  }
  checktexture(tex);
  freetexture(tex);
  if (tex.width != 0 || tex.height != 0 || !tex.texels.empty()) fail("freetexture left texels");
  if (!tex.rgb8.empty()) fail("freetexture left the packed copy");

  // The same file through the web build's reader (its own bitmap decoder,
  // stb_image for PNG and JPEG): no crash, no sanitizer report, and a picture
  // it accepts is whole.
  platform::usebitmapreader(platform::webreadpicture);
  loadbackground(tex, "background.bmp");
  platform::usebitmapreader(platform::sdlreadpicture);
  checktexture(tex);
  freetexture(tex);

  logdelete();
  std::filesystem::current_path(startdir);
  return 0;
}
