// JPEG pictures are decoded by libjpeg-turbo through its libjpeg API, from
// the very bytes the header check read (jpeg_mem_src): the file is read once,
// so nothing written to it meanwhile reaches the decoder.
//
// The pixels are the ones SDL_image 2.6 gave, byte for byte: libjpeg's
// defaults (the accurate integer inverse DCT, JDCT_ISLOW; fancy upsampling;
// block smoothing of progressive files), output as RGB, grey spread over the
// three channels. A four-component (CMYK or YCCK) file comes out as libjpeg's
// CMYK bytes, and its first three are taken as blue, green and red, as
// SDL_image's 32-bit surface took them.
//
// What SDL_image let through is refused:
// - Damage. libjpeg fills what is missing or corrupt with zeros and only
//   warns: a file cut short after its scan header became a nearly uniform
//   grey picture. Every warning but the two that say nothing of the picture's
//   data refuses the file, with libjpeg's own text.
// - Time. Each scan of a progressive file walks every block of its
//   components again, data or not; a file with more than maxjpegscans scans
//   is refused before decoding (jpegscansfit), and the progress hook stops
//   the decoder at the same count, so no file costs more than that many
//   passes over the largest picture allowed.
// - A read no longer wanted: the progress hook, called for every row of
//   blocks of every scan and for every row out, gives up once
//   readabandoned() says so.
//
// libjpeg reports failure by calling back, and the callbacks leave by
// longjmp to the step that called into it. Each step is a function of its
// own whose frame holds no object with a destructor, so that the jump skips
// none.
#include "sdl/jpegdecode.h"

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "core/imageheader.h"

namespace platform {
namespace {

struct jpegfailure {
  jpeg_error_mgr mgr;  // first: libjpeg's pointer to it is a pointer to this
  std::jmp_buf escape;
  char why[JMSG_LENGTH_MAX];
};

jpegfailure& failureof(j_common_ptr cinfo) {
  return *reinterpret_cast<jpegfailure*>(cinfo->err);
}

[[noreturn]] void fail(j_common_ptr cinfo, const char* why) {
  jpegfailure& failure = failureof(cinfo);
  std::snprintf(failure.why, sizeof failure.why, "%s", why);
  std::longjmp(failure.escape, 1);
}

// Errors: libjpeg's text.
[[noreturn]] void errorexit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  fail(cinfo, text);
}

// Warnings (level -1) refuse the file as errors do, but an unknown JFIF
// version and an unknown Adobe colour transform: both are read the usual
// way and say nothing of the data. Trace messages (0 and up) are dropped.
void emitmessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
  errorexit(cinfo);
}

void outputnothing(j_common_ptr) {}

void progress(j_common_ptr cinfo) {
  if (readabandoned()) fail(cinfo, "abandoned");
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (static_cast<std::size_t>(d->input_scan_number) > maxjpegscans) {
    char text[JMSG_LENGTH_MAX];
    std::snprintf(text, sizeof text, "more than %zu scans", maxjpegscans);
    fail(cinfo, text);
  }
}

// Step one: the headers up to the first scan, and the output asked of them.
bool readheader(jpeg_decompress_struct& cinfo, jpegfailure& failure, jpeg_progress_mgr& hook,
                const unsigned char* data, unsigned long size) {
  if (setjmp(failure.escape) != 0) return false;
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &hook;
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = cinfo.num_components == 4 ? JCS_CMYK : JCS_RGB;
  cinfo.quantize_colors = FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_fancy_upsampling = TRUE;
  jpeg_calc_output_dimensions(&cinfo);
  return true;
}

// Step two: every row into `rgb` (width * 3 bytes a row), through `cmyk`
// (width * 4 bytes) for a four-component file.
bool readrows(jpeg_decompress_struct& cinfo, jpegfailure& failure, unsigned char* rgb,
              unsigned char* cmyk) {
  if (setjmp(failure.escape) != 0) return false;
  jpeg_start_decompress(&cinfo);
  const std::size_t width = cinfo.output_width;
  while (cinfo.output_scanline < cinfo.output_height) {
    unsigned char* dest = rgb + std::size_t{cinfo.output_scanline} * width * 3;
    JSAMPROW row = cmyk != nullptr ? cmyk : dest;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
      fail(reinterpret_cast<j_common_ptr>(&cinfo), "no more rows");
    if (cmyk != nullptr)
      for (std::size_t x = 0; x < width; ++x) {
        dest[3 * x] = cmyk[4 * x + 2];
        dest[3 * x + 1] = cmyk[4 * x + 1];
        dest[3 * x + 2] = cmyk[4 * x];
      }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

bool decodejpeg(std::span<const unsigned char> file, std::uint64_t width, std::uint64_t height,
                rgbimage& out, bitmapresult& result) {
  out = rgbimage{};
  if (const std::string why = jpegscansfit(file); !why.empty()) {
    result.detail = why;
    return false;
  }

  jpeg_decompress_struct cinfo{};
  jpegfailure failure{};
  jpeg_progress_mgr hook{};
  cinfo.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = errorexit;
  failure.mgr.emit_message = emitmessage;
  failure.mgr.output_message = outputnothing;
  hook.progress_monitor = progress;

  std::vector<unsigned char> cmyk;
  bool ok = readheader(cinfo, failure, hook, file.data(), static_cast<unsigned long>(file.size()));
  if (ok && (cinfo.output_width != width || cinfo.output_height != height)) {
    std::snprintf(failure.why, sizeof failure.why, "decoded size differs from the header");
    ok = false;
  }
  if (ok && cinfo.output_components != 3 && cinfo.output_components != 4) {
    std::snprintf(failure.why, sizeof failure.why, "unsupported format: %d output components",
                  cinfo.output_components);
    ok = false;
  }
  if (ok) {
    out.rgb.resize(std::size_t{cinfo.output_width} * cinfo.output_height * 3);
    if (cinfo.output_components == 4) cmyk.resize(std::size_t{cinfo.output_width} * 4);
    ok = readrows(cinfo, failure, out.rgb.data(), cmyk.empty() ? nullptr : cmyk.data());
  }
  jpeg_destroy_decompress(&cinfo);
  if (!ok) {
    out = rgbimage{};
    result.detail = failure.why;
    return false;
  }
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  result.status = bitmapstatus::ok;
  result.width = out.width;
  result.height = out.height;
  return true;
}

}  // namespace platform
