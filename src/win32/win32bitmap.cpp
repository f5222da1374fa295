// Bitmap files are loaded the Windows way: LoadImageA from the file as a DIB
// section (1, 4, 8, 16, 24 and 32 bits per pixel, palettes, bit-field masks,
// RLE4/RLE8, both row orders, OS/2 core headers), then read back with
// GetDIBits as 24-bit rows, top row first. GetDIBits gives the colours
// GetPixel would, a row at a time; narrower channels come out widened to the
// full 0..255 range (a 5-bit 31 becomes 255).
//
// LoadImageA sizes its DIB section from the header before it reads a pixel,
// so it only ever sees a file whose header checkbitmapheader() has read in
// full and accepted. Two things GDI does not refuse are refused here before
// it sees the file, as SDL's decoder refuses them on Linux: RLE data that
// runs out before its end-of-picture code, and (after loading) a palette
// index past the colours the file holds.
//
// LoadImageA opens the file by name (its full path). The handle that was
// checked is held open until the picture is loaded, shared for reading only:
// while it is open nobody can write to the file, delete it or rename another
// file over it, so the bytes LoadImageA reads are the ones checked. (A file
// someone else holds open for writing is refused for the same reason.) The
// check opens with FILE_FLAG_BACKUP_SEMANTICS so that a folder of that name
// is opened and named "not a regular file", as on Linux; opening a pipe or a
// device does not block.
//
// Wine 8's LoadImageA reads three kinds of file wrongly (the loader tests
// skip them under Wine): top-down files (a bottom-up section, all black),
// the 3-byte palettes of OS/2 files (other colours) and 4-bit channels of
// 16-bit files (8 widens to 140, not 136).
#include "win32/win32bitmap.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace platform {
namespace {

// Owns a kernel handle.
class handle {
 public:
  explicit handle(HANDLE h) : h_(h) {}
  ~handle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Owns a GDI object.
template <typename T>
class gdiobject {
 public:
  explicit gdiobject(T h) : h_(h) {}
  ~gdiobject() {
    if (h_ != nullptr) ::DeleteObject(h_);
  }
  gdiobject(const gdiobject&) = delete;
  gdiobject& operator=(const gdiobject&) = delete;
  T get() const { return h_; }

 private:
  T h_;
};

// Owns a memory device context.
class memorydc {
 public:
  memorydc() : dc_(::CreateCompatibleDC(nullptr)) {}
  ~memorydc() {
    if (dc_ != nullptr) ::DeleteDC(dc_);
  }
  memorydc(const memorydc&) = delete;
  memorydc& operator=(const memorydc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// The system's text for an error code, without its line break.
std::string errortext(DWORD code) {
  char text[256];
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  if (n == 0) return "error " + std::to_string(code);
  return std::string(text, n);
}

// Reads up to `buffer.size()` bytes from `offset`; the count read, or -1 on
// a read error.
long long readat(HANDLE h, std::uint64_t offset, std::span<unsigned char> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    OVERLAPPED at{};
    const std::uint64_t where = offset + got;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    const std::size_t left = buffer.size() - got;
    DWORD n = 0;
    if (!::ReadFile(h, buffer.data() + got,
                    left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left), &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  return static_cast<long long>(got);
}

// True if the RLE8 or RLE4 data from `data`'s start reaches its end-of-picture
// code (0, 1) before the data ends. Runs and moves past the picture's edge
// are the decoder's to clip; only data that stops early is refused.
bool rlecomplete(std::span<const unsigned char> data, bool rle4) {
  std::size_t at = 0;
  while (at + 2 <= data.size()) {
    const unsigned count = data[at];
    const unsigned code = data[at + 1];
    at += 2;
    if (count != 0) continue;    // a run of `count` pixels of one value (pair)
    if (code == 1) return true;  // end of picture
    if (code == 0) continue;     // end of row
    if (code == 2) {             // move right and down
      at += 2;
      continue;
    }
    // `code` pixels stored as they are, padded to a 16-bit boundary.
    const std::size_t bytes = rle4 ? (code + 1) / 2 : code;
    at += (bytes + 1) / 2 * 2;
  }
  return false;
}

// True if every pixel of the palette picture `ds` indexes one of the
// `colours` colours of its table.
bool palettefits(const DIBSECTION& ds, unsigned colours) {
  const unsigned bits = ds.dsBmih.biBitCount;
  if (bits > 8 || colours >= (1u << bits)) return true;
  const auto* rows = static_cast<const unsigned char*>(ds.dsBm.bmBits);
  const auto width = static_cast<std::size_t>(ds.dsBm.bmWidth);
  for (LONG y = 0; y < ds.dsBm.bmHeight; ++y) {
    const unsigned char* row = rows + static_cast<std::size_t>(y) * ds.dsBm.bmWidthBytes;
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t bit = x * bits;
      const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      if (index >= colours) return false;
    }
  }
  return true;
}

}  // namespace

bitmapresult win32readbitmap(const char* filename, rgbimage& out) {
  out = rgbimage{};
  bitmapresult result;

  handle file(::CreateFileA(filename, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    result.present = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    result.detail = "cannot open: " + errortext(error);
    return result;
  }
  result.present = true;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    result.detail = "not a regular file";
    return result;
  }
  if (!::GetFileInformationByHandle(file.get(), &info)) {
    result.detail = "cannot read: " + errortext(::GetLastError());
    return result;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.detail = "not a regular file";
    return result;
  }
  const std::uint64_t filesize = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;

  std::array<unsigned char, bitmapheaderbytes> start{};
  const long long got = readat(file.get(), 0, start);
  if (got < 0) {
    result.detail = "cannot read: " + errortext(::GetLastError());
    return result;
  }
  const headerverdict verdict =
      checkbitmapheader(std::span(start).first(static_cast<std::size_t>(got)), filesize);
  if (!takeverdict(verdict, result)) return result;

  // Compressed data: the file's own bytes after the pixel offset, no more
  // than the file holds.
  const std::uint32_t compression = verdict.header.compression;
  if (compression == bi_rle8 || compression == bi_rle4) {
    std::vector<unsigned char> data(
        static_cast<std::size_t>(filesize - verdict.header.pixeloffset));
    const long long n = readat(file.get(), verdict.header.pixeloffset, data);
    if (n < 0) {
      result.detail = "cannot read: " + errortext(::GetLastError());
      return result;
    }
    if (!rlecomplete(std::span(data).first(static_cast<std::size_t>(n)), compression == bi_rle4)) {
      result.detail = "cannot decode: compressed data ends before the picture does";
      return result;
    }
  }

  // LoadImageA is given the full path of the file opened above: given a bare
  // name, Wine 8's looks in the program's own folder before the working one.
  char fullpath[MAX_PATH];
  const DWORD pathlength = ::GetFullPathNameA(filename, sizeof fullpath, fullpath, nullptr);
  if (pathlength == 0 || pathlength >= sizeof fullpath) {
    result.detail = "cannot open: path too long";
    return result;
  }
  const gdiobject<HBITMAP> bitmap(static_cast<HBITMAP>(
      ::LoadImageA(nullptr, fullpath, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
  if (bitmap.get() == nullptr) {
    result.detail = "cannot decode: LoadImageA failed: " + errortext(::GetLastError());
    return result;
  }
  DIBSECTION ds{};
  if (::GetObjectA(bitmap.get(), sizeof ds, &ds) != sizeof ds || ds.dsBm.bmBits == nullptr) {
    result.detail = "cannot decode: not a DIB section";
    return result;
  }
  if (static_cast<std::uint64_t>(ds.dsBm.bmWidth) != verdict.header.width ||
      static_cast<std::uint64_t>(ds.dsBm.bmHeight) != verdict.header.height) {
    result.detail = "decoded size differs from the header";
    return result;
  }

  memorydc dc;
  if (dc.get() == nullptr) {
    result.detail = "cannot decode: no device context";
    return result;
  }
  if (ds.dsBmih.biBitCount <= 8) {
    // The colours the file holds, from its header (the check has read and
    // bounded it): GDI's colour table may be longer (Wine 8 pads it to 256).
    const std::uint32_t bits = verdict.header.bitcount;
    std::uint32_t colours = 0;
    if (verdict.header.infosize >= 40)
      colours = std::uint32_t{start[46]} | std::uint32_t{start[47]} << 8 |
                std::uint32_t{start[48]} << 16 | std::uint32_t{start[49]} << 24;
    if (colours == 0 && bits <= 8) colours = 1u << bits;
    if (!palettefits(ds, colours)) {
      result.detail = "pixel outside the palette";
      return result;
    }
  }

  // 24-bit rows, top row first (a negative height), each padded to 4 bytes;
  // then packed in place to width * 3 bytes a row, blue and red swapped.
  const auto w = static_cast<std::uint32_t>(ds.dsBm.bmWidth);
  const auto h = static_cast<std::uint32_t>(ds.dsBm.bmHeight);
  const std::size_t pitch = (std::size_t{w} * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> pixels(pitch * h);
  BITMAPINFO want{};
  want.bmiHeader.biSize = sizeof want.bmiHeader;
  want.bmiHeader.biWidth = static_cast<LONG>(w);
  want.bmiHeader.biHeight = -static_cast<LONG>(h);
  want.bmiHeader.biPlanes = 1;
  want.bmiHeader.biBitCount = 24;
  want.bmiHeader.biCompression = BI_RGB;
  if (::GetDIBits(dc.get(), bitmap.get(), 0, h, pixels.data(), &want, DIB_RGB_COLORS) !=
      static_cast<int>(h)) {
    result.detail = "cannot decode: GetDIBits failed";
    return result;
  }
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* row = pixels.data() + y * std::size_t{w} * 3;
    std::memmove(row, pixels.data() + y * pitch, std::size_t{w} * 3);
    for (std::size_t x = 0; x < w; ++x) std::swap(row[x * 3], row[x * 3 + 2]);
  }
  pixels.resize(std::size_t{w} * h * 3);

  out.width = w;
  out.height = h;
  out.rgb = std::move(pixels);
  result.status = bitmapstatus::ok;
  result.width = w;
  result.height = h;
  return result;
}

}  // namespace platform
