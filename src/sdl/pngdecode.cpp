#include "sdl/pngdecode.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/bitmapheader.h"

namespace platform {
namespace {

// No chunk but the image data may be longer than this; libpng refuses a
// longer one before it reads it. Large enough for the metadata of photos
// (colour profiles, Exif), which is skipped unread anyway.
constexpr png_alloc_size_t largestchunk = png_alloc_size_t{8} << 20;

// What libpng's callbacks and the row loop share. It lives outside the
// function that calls setjmp, so that a longjmp out of libpng skips no object
// with a destructor.
struct pngstate {
  std::span<const unsigned char> file;
  std::size_t at = 0;
  std::string error;   // why the read stopped: libpng's error, or ours
  std::string damage;  // libpng's first warning about the image data
  std::vector<unsigned char> row;
};

void readfrom(png_structp png, png_bytep data, std::size_t length) {
  auto* s = static_cast<pngstate*>(png_get_io_ptr(png));
  // The chunks were walked first, so libpng never reads past the end; should
  // it try, it is stopped.
  if (s->file.size() - s->at < length) png_error(png, "file ends inside a chunk");
  std::memcpy(data, s->file.data() + s->at, length);
  s->at += length;
}

[[noreturn]] void onerror(png_structp png, png_const_charp message) {
  {
    auto* s = static_cast<pngstate*>(png_get_error_ptr(png));
    if (s->error.empty()) s->error = message;
  }
  png_longjmp(png, 1);
}

// libpng reads on past some faults with a warning. One raised while it
// reads the image data (IDAT) is about the picture itself: too much or too
// little compressed data, a bad checksum. Any other only means libpng
// dropped or ignored a chunk the wall does not use (metadata, a palette in a
// grey picture, an end chunk with data in it).
void onwarning(png_structp png, png_const_charp message) {
  constexpr png_uint_32 idat = 0x49444154;  // "IDAT"
  auto* s = static_cast<pngstate*>(png_get_error_ptr(png));
  if (png_get_io_chunk_type(png) == idat && s->damage.empty()) s->damage = message;
}

// What 1 of a grey sample of `depth` bits becomes in eight bits: the sample
// is scaled to fill 0..255 (16-bit samples come here already cut to 8 bits).
unsigned greyscale(int depth) {
  switch (depth) {
    case 1:
      return 255;
    case 2:
      return 85;
    case 4:
      return 17;
    default:
      return 1;
  }
}

// Reads the picture into `out`. libpng's errors come back here by longjmp;
// every object the read owns is in `s` or `out`, outside this function, and
// nothing here with a destructor is live when it jumps.
bool readpicture(png_structp png, png_infop info, pngstate& s, std::uint64_t width,
                 std::uint64_t height, rgbimage& out) {
  if (setjmp(png_jmpbuf(png))) return false;

  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  if (w != width || h != height) {
    s.error = "decoded size differs from the header";
    return false;
  }
  png_colorp palette = nullptr;
  int palettesize = 0;
  if (colour == PNG_COLOR_TYPE_PALETTE &&
      png_get_PLTE(png, info, &palette, &palettesize) != PNG_INFO_PLTE) {
    s.error = "no palette";
    return false;
  }

  // Samples of one byte each, at their own values: 16 bits cut to the high
  // byte, 1, 2 and 4 bits unpacked but not scaled (palette indices must stay
  // indices). Nothing else: no expansion, so tRNS and gamma change nothing.
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  png_read_update_info(png, info);
  const std::size_t channels = png_get_channels(png, info);
  s.row.assign(png_get_rowbytes(png, info), 0);

  out.width = w;
  out.height = h;
  out.rgb.assign(std::size_t{w} * h * 3, 0);
  const unsigned scale = greyscale(depth);
  const bool grey = (colour & PNG_COLOR_MASK_COLOR) == 0;

  // An interlaced picture comes as seven smaller pictures (some may be
  // empty), each row of which is put straight into its pixels' places.
  const bool adam7 = interlace == PNG_INTERLACE_ADAM7;
  for (int pass = 0; pass < (adam7 ? 7 : 1); ++pass) {
    const png_uint_32 cols = adam7 ? PNG_PASS_COLS(w, pass) : w;
    const png_uint_32 rows = adam7 ? PNG_PASS_ROWS(h, pass) : h;
    if (cols == 0 || rows == 0) continue;
    for (png_uint_32 y = 0; y < rows; ++y) {
      if (readabandoned()) {
        s.error = "abandoned";
        return false;
      }
      png_read_row(png, s.row.data(), nullptr);
      if (!s.damage.empty()) return false;
      const std::size_t outy = adam7 ? PNG_ROW_FROM_PASS_ROW(y, pass) : y;
      const unsigned char* in = s.row.data();
      for (png_uint_32 x = 0; x < cols; ++x, in += channels) {
        const std::size_t outx = adam7 ? PNG_COL_FROM_PASS_COL(x, pass) : x;
        unsigned char* px = &out.rgb[(outy * w + outx) * 3];
        if (colour == PNG_COLOR_TYPE_PALETTE) {
          if (in[0] >= palettesize) {
            s.error = "pixel outside the palette";
            return false;
          }
          const png_color& c = palette[in[0]];
          px[0] = c.red;
          px[1] = c.green;
          px[2] = c.blue;
        } else if (grey) {
          px[0] = px[1] = px[2] = static_cast<unsigned char>(in[0] * scale);
        } else {
          px[0] = in[0];
          px[1] = in[1];
          px[2] = in[2];
        }
      }
    }
  }
  // Through IEND: data left over after the last row, or a bad checksum at
  // the end of the stream, is reported only here.
  png_read_end(png, nullptr);
  return s.damage.empty();
}

}  // namespace

bool decodepng(std::span<const unsigned char> file, std::uint64_t width, std::uint64_t height,
               rgbimage& out, bitmapresult& result) {
  out = rgbimage{};
  pngstate s;
  s.file = file;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, onerror, onwarning);
  if (png == nullptr) {
    result.detail = "cannot start the decoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    result.detail = "cannot start the decoder";
    return false;
  }
  png_set_read_fn(png, &s, readfrom);
  // The same limits as the header check, and libpng's own for chunks.
  png_set_user_limits(png, maxbitmapside, maxbitmapside);
  png_set_chunk_malloc_max(png, largestchunk);
  // Every ancillary chunk but tRNS is skipped unread (its CRC still checked,
  // a bad one dropping the chunk with a warning); tRNS is read but unused.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_WARN_DISCARD);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // The fuzzer's mutations would almost all end at a CRC: past them it
  // reaches the rows.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
  png_set_benign_errors(png, 1);
#ifdef PNG_IGNORE_ADLER32
  png_set_option(png, PNG_IGNORE_ADLER32, 0);  // a boolean: 0 checks the sum
#endif

  const bool ok = readpicture(png, info, s, width, height, out);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    out = rgbimage{};
    result.detail = !s.error.empty() ? s.error : !s.damage.empty() ? s.damage : "cannot decode";
    return false;
  }
  result.status = bitmapstatus::ok;
  result.width = out.width;
  result.height = out.height;
  return true;
}

}  // namespace platform
