#include "demo/demomain.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/errorlog.h"
#include "core/gfxout.h"
#include "core/services.h"
#include "core/threadcount.h"
#include "demo/raster.h"
#include "demo/ripples.h"
#include "demo/scene.h"
#include "demo/texture.h"

namespace {

// The frame-rate count: frames in the one-second window that began at
// `windowstart`, and the count of the last window closed.
struct framerate {
  std::uint32_t windowstart = 0;
  std::uint32_t count = 0;
  std::uint32_t fps = 0;
};
framerate rate;

// The raster pass's threads, made once for the run at the frame loop's
// priority, joined when it ends.
std::optional<rasterthreads> threads;

void loopstart() {
  rate = framerate{platform::timegettime(), 0, 0};
  platform::showcursor(false);
}

void loopend() {
  platform::showcursor(true);
}

}  // namespace

void demomain(display::window* window, const char* background) {
  demostart(window, background);
  while (demoframe()) {
  }
  demofinish();
}

void demostart(display::window* window, const char* background) {
  logdelete();

  int error = 0;
  if (!platform::raisepriority(error)) {
    char text[64];
    std::snprintf(text, sizeof text, "setthreadprior failed: %d", error);
    logerr(text);
  }
  logmsg("demomain(HWND) called");
  if (const std::string problem = threadcount::environmentproblem(); !problem.empty())
    logerr(problem);
  threads.emplace(threadcount::chosen());

  gfxout::init(window, screenwidth, screenheight);
  loadbackground(texture, background);
  clearripples();

  loopstart();
}

void demofinish() {
  loopend();

  gfxout::release();
  freetexture(texture);
  threads.reset();
}

void mainloop() {
  loopstart();
  while (demoframe()) {
  }
  loopend();
}

bool demoframe() {
  platform::pump();
  if (platform::keydown(platform::vk::escape)) return false;

  viewupdate();
  ripplesupdate();
  render();
  gfxout::show(shownbuf.data());

  if (platform::keydown(platform::vk::f)) {
    if (display::drawcontext* dc = gfxout::getdc()) {
      char text[16];
      const int length = std::snprintf(text, sizeof text, "fps=%u", rate.fps);
      dc->textout(0, 0, std::string_view(text, static_cast<std::size_t>(length)));
      gfxout::releasedc(dc);
    }
  }
  gfxout::flip();

  // The one-second window closes on the first frame that finds 1000 ms
  // gone; unsigned differences carry it across the clock's wrap.
  if (platform::timegettime() - rate.windowstart >= 1000) {
    rate.fps = rate.count;
    rate.count = 0;
    rate.windowstart = platform::timegettime();
  }
  rate.count += 1;
  return true;
}
