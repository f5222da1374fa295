// Bitmap files are loaded the Windows way: LoadImageA from the file as a DIB
// section (1, 4, 8, 16, 24 and 32 bits per pixel, palettes, bit-field masks,
// RLE4/RLE8, both row orders, OS/2 core headers). Palette and 24-bit
// pictures are read back with GetDIBits as 24-bit rows, top row first: the
// colours GetPixel would give, a row at a time. 16- and 32-bit pixels are
// unpacked from the section's own bits by unpackbitfields(), as on Linux, so
// that narrower channels widen the same way on both (bitmappixels.h).
//
// LoadImageA sizes its DIB section from the header before it reads a pixel,
// so it only ever sees a file whose header checkbitmapheader() has read in
// full and accepted. The bytes it reads (bitmapfilebytes(), a few bytes a
// pixel at most) are first read into memory once and checked there by
// checkbitmappixels(): every palette index within the palette, and RLE data
// that reaches its end-of-picture code within the size the header gives.
//
// LoadImageA opens the file by name (its full path), so it reads the file
// again rather than the bytes checked. The handle that was checked is held
// open until the picture is loaded, shared for reading only: while it is open
// no Windows program can write to the file, delete it or rename another file
// over it. (A file someone else holds open for writing is refused for the
// same reason.) That is not a lock against everything: under Wine a Linux
// program can still write to the file, and a network share may not keep the
// promise. So after loading, the same bytes are read again through the
// checked handle and must equal the checked ones; what is left is a file
// changed and changed back while LoadImageA read it. The check opens with
// FILE_FLAG_BACKUP_SEMANTICS so that a folder of that name is opened and
// named "not a regular file", as on Linux; opening a pipe or a device does
// not block.
//
// Wine 8's LoadImageA reads some files wrongly (the loader tests skip them
// under Wine): top-down files (a bottom-up section, all black) and the
// 3-byte palettes of OS/2 files (other colours). It also makes the section
// of a 16- or 32-bit file 5-5-5 or 8-8-8 whatever the file's masks, and its
// GetDIBits widens 4-bit channels its own way (8 to 140, not 136); neither
// reaches the wall, as those pixels are unpacked from the file's bytes.
#include "win32/win32bitmap.h"

#include "core/bitmappixels.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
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
  if (got < 2 || start[0] != 'B' || start[1] != 'M') {
    // This reader takes bitmaps only (PNG, JPEG and the rest are Linux's).
    result.detail = "not a picture in a format this program reads (BMP)";
    return result;
  }
  if (!takeverdict(verdict, result)) return result;
  const bitmapheader& h = verdict.header;

  // The bytes LoadImageA reads, whole, checked before it reads them.
  std::vector<unsigned char> whole(static_cast<std::size_t>(bitmapfilebytes(h, filesize)));
  const long long all = readat(file.get(), 0, whole);
  if (all < 0) {
    result.detail = "cannot read: " + errortext(::GetLastError());
    return result;
  }
  if (std::string why = checkbitmapbytes(h, std::span(start).first(static_cast<std::size_t>(got)),
                                         whole, static_cast<std::uint64_t>(all));
      !why.empty()) {
    result.detail = std::move(why);
    return result;
  }

  // LoadImageA is given the full path of the file opened above: given a bare
  // name, Wine 8's looks in the program's own folder before the working one.
  char fullpath[MAX_PATH];
  const DWORD pathlength = ::GetFullPathNameA(filename, sizeof fullpath, fullpath, nullptr);
  if (pathlength == 0 || pathlength >= sizeof fullpath) {
    result.detail = "cannot open: path too long";
    return result;
  }
  ::SetLastError(0);
  const gdiobject<HBITMAP> bitmap(static_cast<HBITMAP>(
      ::LoadImageA(nullptr, fullpath, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
  if (bitmap.get() == nullptr) {
    // GDI often fails without setting an error code; the text of 0 would be
    // "The operation completed successfully".
    const DWORD error = ::GetLastError();
    result.detail = "cannot decode: LoadImageA failed";
    if (error != 0) result.detail += ": " + errortext(error);
    return result;
  }
  std::vector<unsigned char> again(whole.size());
  if (readat(file.get(), 0, again) != static_cast<long long>(whole.size()) || again != whole) {
    result.detail = "file changed while it was read";
    return result;
  }
  again = {};
  DIBSECTION ds{};
  if (::GetObjectA(bitmap.get(), sizeof ds, &ds) != sizeof ds || ds.dsBm.bmBits == nullptr) {
    result.detail = "cannot decode: not a DIB section";
    return result;
  }
  if (static_cast<std::uint64_t>(ds.dsBm.bmWidth) != h.width ||
      static_cast<std::uint64_t>(ds.dsBm.bmHeight) != h.height) {
    result.detail = "decoded size differs from the header";
    return result;
  }
  const auto w = static_cast<std::uint32_t>(ds.dsBm.bmWidth);
  const auto ht = static_cast<std::uint32_t>(ds.dsBm.bmHeight);

  if (h.bitcount == 16 || h.bitcount == 32) {
    // GDI has loaded and sized the picture, but its section need not hold the
    // file's pixels as they are (Wine 8 turns every bit-field layout into
    // 5-5-5 or 8-8-8, dropping a 6-bit green's low bit, and leaves top-down
    // ones black): they are unpacked from the checked bytes, which are the
    // ones it read, as on Linux.
    const std::size_t pitch = (h.width * h.bitcount + 31) / 32 * 4;
    unpackbitfields(std::span(whole).subspan(h.pixeloffset), pitch, h.topdown, w, ht, h.bitcount,
                    h.masks, out);
    result.status = bitmapstatus::ok;
    result.width = w;
    result.height = ht;
    return result;
  }

  memorydc dc;
  if (dc.get() == nullptr) {
    result.detail = "cannot decode: no device context";
    return result;
  }
  // 24-bit rows, top row first (a negative height), each padded to 4 bytes;
  // then packed in place to width * 3 bytes a row, blue and red swapped.
  const std::size_t pitch = (std::size_t{w} * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> pixels(pitch * ht);
  BITMAPINFO want{};
  want.bmiHeader.biSize = sizeof want.bmiHeader;
  want.bmiHeader.biWidth = static_cast<LONG>(w);
  want.bmiHeader.biHeight = -static_cast<LONG>(ht);
  want.bmiHeader.biPlanes = 1;
  want.bmiHeader.biBitCount = 24;
  want.bmiHeader.biCompression = BI_RGB;
  if (::GetDIBits(dc.get(), bitmap.get(), 0, ht, pixels.data(), &want, DIB_RGB_COLORS) !=
      static_cast<int>(ht)) {
    result.detail = "cannot decode: GetDIBits failed";
    return result;
  }
  for (std::size_t y = 0; y < ht; ++y) {
    std::uint8_t* row = pixels.data() + y * std::size_t{w} * 3;
    std::memmove(row, pixels.data() + y * pitch, std::size_t{w} * 3);
    for (std::size_t x = 0; x < w; ++x) std::swap(row[x * 3], row[x * 3 + 2]);
  }
  pixels.resize(std::size_t{w} * ht * 3);

  out.width = w;
  out.height = ht;
  out.rgb = std::move(pixels);
  result.status = bitmapstatus::ok;
  result.width = w;
  result.height = ht;
  return result;
}

}  // namespace platform
