/*
 * Turns the page's keyboard, focus, mouse and touch events into the demo's per-frame input. The
 * constructor registers handlers with `this` as their user data; each handler gets the object back
 * through self() and calls press, release, movecursor, touchstart or touchend. Those update held_,
 * pressed_, cursor_ and tapwaiting_ between frames; pump() folds them into seen_ and tapping_,
 * which keydown() reads until the next pump. After scripted() has been called, keydown, cursorpos
 * and clock answer from the script instead.
 */
#include "web/webservices.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstring>

namespace platform {
namespace {

// A tap: a touch shorter than this that moved less than that.
constexpr double tapms = 300;
constexpr double tapcss = 12;

// The canvas's place in the window, in CSS pixels: left, top, width, height.
// clang-format off
EM_JS(void, canvasrect, (const char* selector, double* out), {
  const canvas = document.querySelector(UTF8ToString(selector));
  const r = canvas ? canvas.getBoundingClientRect() : { left: 0, top: 0, width: 0, height: 0 };
  HEAPF64[(out >> 3) + 0] = r.left;
  HEAPF64[(out >> 3) + 1] = r.top;
  HEAPF64[(out >> 3) + 2] = r.width;
  HEAPF64[(out >> 3) + 3] = r.height;
});

EM_JS(void, pagecursor, (int show), { document.body.style.cursor = show ? "" : "none"; });
// clang-format on

webservices& self(void* data) {
  return *static_cast<webservices*>(data);
}

EM_BOOL onkey(int type, const EmscriptenKeyboardEvent* e, void* data) {
  const int code = vkofkey(e->key, e->code);
  // Keys the demo does not use are not claimed, so the browser keeps its own action for them.
  if (code < 0) return EM_FALSE;
  self(data).press(code, type == EMSCRIPTEN_EVENT_KEYDOWN);
  return EM_TRUE;  // the demo's keys are the demo's: no browser shortcut
}

EM_BOOL onblur(int, const EmscriptenFocusEvent*, void* data) {
  // Keys held when the focus left would never get their keyup; pressed_ is left alone, so a key
  // that went down since the last pump still shows for one frame.
  self(data).release();
  return EM_FALSE;
}

EM_BOOL onmouse(int, const EmscriptenMouseEvent* e, void* data) {
  self(data).movecursor(static_cast<double>(e->clientX), static_cast<double>(e->clientY));
  return EM_FALSE;
}

// One finger: the first of the touches that changed.
EM_BOOL ontouch(int type, const EmscriptenTouchEvent* e, void* data) {
  // Only the first changed touch is used; touchmove and touchcancel both take the last branch, so
  // a cancelled touch only moves the cursor and never counts as a tap.
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    if (!t.isChanged) continue;
    const auto x = static_cast<double>(t.clientX), y = static_cast<double>(t.clientY);
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART)
      self(data).touchstart(x, y, e->timestamp);
    else if (type == EMSCRIPTEN_EVENT_TOUCHEND)
      self(data).touchend(x, y, e->timestamp);
    else
      self(data).movecursor(x, y);
    break;
  }
  return EM_TRUE;  // no scrolling, no mouse events made up from the touch
}

}  // namespace

int vkofkey(const char* key, const char* code) {
  if (std::strcmp(key, "Escape") == 0 || std::strcmp(code, "Escape") == 0) return vk::escape;
  // A one-character key is read by what it types, so "q" gives 'Q' whatever the physical key.
  if (key[0] != '\0' && key[1] == '\0') {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return 'A' + (c - 'a');
    if (c >= 'A' && c <= 'Z') return c;
    if (c >= '0' && c <= '9') return c;
  }
  // Digits typed with a shift, or on layouts whose digit row types others.
  if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && code[6] == '\0')
    return code[5];
  return -1;
}

std::int32_t topicture(double client, double start, double size, std::uint32_t pixels) {
  if (!(size > 0)) return 0;
  // A canvas from 100 to 740 CSS pixels showing 320 pixels maps client 421 to floor(321 * 320 /
  // 640) = floor(160.5) = 160.
  const double f = std::floor((client - start) * pixels / size);
  // Written as a negated comparison so that a NaN also ends here, as INT32_MIN.
  if (!(f >= -2147483648.0)) return INT32_MIN;
  if (f > 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(f);
}

webservices::webservices(const char* canvas) : canvas_(canvas) {
  const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
  emscripten_set_keydown_callback(window, this, EM_TRUE, onkey);
  emscripten_set_keyup_callback(window, this, EM_TRUE, onkey);
  emscripten_set_blur_callback(window, this, EM_TRUE, onblur);
  emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, EM_TRUE, onmouse);
  emscripten_set_touchstart_callback(canvas, this, EM_TRUE, ontouch);
  emscripten_set_touchmove_callback(canvas, this, EM_TRUE, ontouch);
  emscripten_set_touchend_callback(canvas, this, EM_TRUE, ontouch);
  emscripten_set_touchcancel_callback(canvas, this, EM_TRUE, ontouch);
}

webservices::~webservices() {
  emscripten_html5_remove_all_event_listeners();
}

void webservices::pump() {
  // A key pressed and released between two pumps is no longer held but is still in pressed_, so
  // the next frame sees it.
  seen_ = held_ | pressed_;
  pressed_.reset();
  tapping_ = tapwaiting_;
  tapwaiting_ = false;
}

bool webservices::keydown(int code) {
  if (code < 0 || code >= 256) return false;
  const auto k = static_cast<std::size_t>(code);
  if (scripted_) return scriptkeys_[k];
  // A tap reads as the S key for the one frame that pump() gave it to.
  return seen_[k] || (code == vk::s && tapping_);
}

point webservices::cursorpos() {
  return scripted_ ? scriptcursor_ : cursor_;
}

void webservices::showcursor(bool show) {
  pagecursor(show ? 1 : 0);
}

std::uint32_t webservices::clock() {
  if (scripted_) return scriptclock_;
  // Milliseconds since the page opened: never negative, and far below 2^53.
  const double now = emscripten_get_now();
  // Keeps the cast to 64 bits defined; the cast to 32 bits then wraps round after about 49.7 days.
  if (!(now >= 0) || now >= 18446744073709551616.0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now));
}

bool webservices::raisepriority(int&) {
  return true;
}

void webservices::scripted(std::uint32_t clock, std::int32_t x, std::int32_t y,
                           const std::bitset<256>& keys) {
  scripted_ = true;
  scriptclock_ = clock;
  scriptcursor_ = {x, y};
  scriptkeys_ = keys;
}

void webservices::press(int code, bool down) {
  const auto k = static_cast<std::size_t>(code);
  held_[k] = down;
  if (down) pressed_[k] = true;
}

void webservices::release() {
  held_.reset();
}

void webservices::movecursor(double clientx, double clienty) {
  double r[4] = {0, 0, 0, 0};
  canvasrect(canvas_, r);
  // The canvas rectangle is asked for on every move, so the mapping follows the page's scaling as
  // it changes.
  cursor_ = {topicture(clientx, r[0], r[2], 320), topicture(clienty, r[1], r[3], 240)};
}

void webservices::touchstart(double clientx, double clienty, double ms) {
  touchx_ = clientx;
  touchy_ = clienty;
  touchms_ = ms;
  movecursor(clientx, clienty);
}

void webservices::touchend(double clientx, double clienty, double ms) {
  // Each axis is checked on its own: a touch from (100, 100) at 1000 ms to (108, 95) at 1250 ms
  // moved under 12 on both and lasted 250 ms, so it is a tap.
  const bool still = std::fabs(clientx - touchx_) < tapcss && std::fabs(clienty - touchy_) < tapcss;
  if (still && ms - touchms_ < tapms) tapwaiting_ = true;
}

}  // namespace platform
