#include "demo/demomain.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/errorlog.h"
#include "core/gfxout.h"
#include "core/services.h"
#include "core/threadcount.h"
#include "demo/raster.h"
#include "demo/ripples.h"
#include "demo/scene.h"
#include "demo/texture.h"

void demomain(display::window* window, const char* background) {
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
  // The raster pass's threads, made once for the run at the frame loop's
  // priority, joined when it ends.
  const rasterthreads threads(threadcount::chosen());

  gfxout::init(window, screenwidth, screenheight);
  loadbackground(texture, background);
  clearripples();

  mainloop();

  gfxout::release();
  freetexture(texture);
}

void mainloop() {
  std::uint32_t windowstart = platform::timegettime();
  std::uint32_t count = 0;
  std::uint32_t fps = 0;
  platform::showcursor(false);

  for (;;) {
    platform::pump();
    if (platform::keydown(platform::vk::escape)) break;

    viewupdate();
    ripplesupdate();
    render();
    gfxout::show(shownbuf.data());

    if (platform::keydown(platform::vk::f)) {
      if (display::drawcontext* dc = gfxout::getdc()) {
        char text[16];
        const int length = std::snprintf(text, sizeof text, "fps=%u", fps);
        dc->textout(0, 0, std::string_view(text, static_cast<std::size_t>(length)));
        gfxout::releasedc(dc);
      }
    }
    gfxout::flip();

    // The one-second window closes on the first frame that finds 1000 ms
    // gone; unsigned differences carry it across the clock's wrap.
    if (platform::timegettime() - windowstart >= 1000) {
      fps = count;
      count = 0;
      windowstart = platform::timegettime();
    }
    count += 1;
  }

  platform::showcursor(true);
}
