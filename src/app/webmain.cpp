// The program of the web page: the demo on the page's canvas, one frame per
// animation frame of the browser, with the page's input and clock. The page
// (web/shell.html) calls the functions below: a picture for the wall, the
// frame saved as a PNG file, the SIMD target, and a scripted run for its
// tests.
//
// Files live in Emscripten's in-memory file system: the default picture is
// /background.bmp, shipped with the page; the page writes a chosen or
// dropped picture under /dropped/ before handing its path over. The log is
// the same file as on the desktop, and every record written to it is shown
// in the browser's console too, byte for byte.
#include <emscripten/emscripten.h>

#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/errorlog.h"
#include "core/gfxout.h"
#include "core/pngwrite.h"
#include "core/simdpath.h"
#include "demo/demomain.h"
#include "demo/texture.h"
#include "headless/memorywindow.h"
#include "web/canvas.h"
#include "web/webpicture.h"
#include "web/webservices.h"

namespace {

constexpr const char* canvas = "#pellum";

display::memorywindow screen;
platform::webservices* input = nullptr;
bool running = false;
long logshown = 0;  // bytes of the log file already shown in the console

// clang-format off
EM_JS(void, consolerecord, (const char* text, int length), {
  console.log(UTF8ToString(text, length));
});

EM_JS(void, tellpage, (const char* what), {
  if (Module.onpellum) Module.onpellum(UTF8ToString(what));
});

EM_JS(int, scriptedpage, (), {
  return new URLSearchParams(location.search).has("script") ? 1 : 0;
});
EM_JS(int, referencepage, (), {
  return new URLSearchParams(location.search).get("tracer") === "reference" ? 1 : 0;
});
// clang-format on

// Shows the records written since the last call, each without the line
// break that starts it in the file. A log deleted meanwhile starts over.
void showlog() {
  std::FILE* f = std::fopen(logpath().c_str(), "rb");
  if (f == nullptr) {
    logshown = 0;
    return;
  }
  std::string bytes;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
  std::fclose(f);
  if (static_cast<long>(bytes.size()) < logshown) logshown = 0;
  std::size_t at = static_cast<std::size_t>(logshown);
  logshown = static_cast<long>(bytes.size());
  while (at < bytes.size()) {
    if (bytes[at] == '\n') ++at;
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    consolerecord(bytes.data() + at, static_cast<int>(end - at));
    at = end;
  }
}

void finish() {
  demofinish();
  running = false;
  showlog();
  tellpage("ended");
}

void liveframe() {
  if (!demoframe()) {
    emscripten_cancel_main_loop();
    finish();
    return;
  }
  showlog();
}

}  // namespace

extern "C" {

// Starts the demo with the picture in `background` on the wall: driven by
// the browser's animation frames, or with `scripted` by pellum_scriptframe.
EMSCRIPTEN_KEEPALIVE void pellum_begin(const char* background, int scripted) {
  if (running) return;
  running = true;
  demostart(&screen, background);
  showlog();
  if (!scripted) emscripten_set_main_loop(liveframe, 0, 0);
  tellpage("running");
}

// One scripted frame: the clock, the cursor and the keys held (their
// virtual-key codes as the characters of `keys`). 0 once the demo has ended.
EMSCRIPTEN_KEEPALIVE int pellum_scriptframe(std::uint32_t clock, std::int32_t x, std::int32_t y,
                                            const char* keys) {
  if (!running) return 0;
  std::bitset<256> held;
  for (const char* k = keys; *k != '\0'; ++k) held.set(static_cast<unsigned char>(*k));
  input->scripted(clock, x, y, held);
  if (!demoframe()) {
    finish();
    return 0;
  }
  showlog();
  return 1;
}

// Puts the picture in the file `path` on the wall; one that cannot be read
// leaves the wall as it was, and the log says why. 1 when it was taken.
EMSCRIPTEN_KEEPALIVE int pellum_takepicture(const char* path) {
  const bool taken = replacebackground(texture, path);
  if (taken) logmsg(std::string("background now ") + path);
  std::remove(path);  // the texels are made: the copy of the file is not needed
  showlog();
  return taken ? 1 : 0;
}

// Writes the picture last shown, 320x240 as the frame was made, to `path`
// as a PNG file. 1 when it was written.
EMSCRIPTEN_KEEPALIVE int pellum_saveframe(const char* path) {
  const std::vector<std::uint32_t>& picture = screen.shown();
  if (picture.empty()) return 0;
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return 0;
  std::string error;
  bool written = pngwrite::write(f, picture.data(), gfxout::width(), gfxout::height(), error);
  written = std::fclose(f) == 0 && written;
  if (!written) logerr("frame not saved: " + error);
  showlog();
  return written ? 1 : 0;
}

// "reference" or the SIMD target the tracer runs on.
EMSCRIPTEN_KEEPALIVE const char* pellum_tracer() {
  return simdpath::name();
}

}  // extern "C"

int main() {
  static platform::webservices services(canvas);
  input = &services;
  platform::use(&services);
  platform::usebitmapreader(platform::webreadpicture);
  screen.onflip([](const std::vector<std::uint32_t>& picture) {
    display::showoncanvas(canvas, picture, gfxout::width(), gfxout::height());
  });
  // ?tracer=reference traces with the scalar reference, as PELLUM_TRACER
  // does on the desktop. A page opened with ?script waits for its test to
  // start it.
  if (referencepage() != 0) simdpath::setenabled(false);
  if (scriptedpage() == 0) pellum_begin("/background.bmp", 0);
  return 0;
}
