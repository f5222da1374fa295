// pellum-replay: runs the demo headless from a script of frames.
//
//   pellum-replay [--out DIR] [--background FILE] [--threads N] SCRIPT
//
// The demo runs exactly as the real program does, with the scripted input and
// clock and the in-memory display. With --out, every shown frame is written
// as DIR/frame-00001.png, frame-00002.png, ..., each whole or not at all; a
// DIR that already holds frames is refused, so that no frame of an earlier
// run stands among the new ones. --background puts that picture on the wall
// instead of background.bmp. The last line printed is
// "frames=N ms_per_frame=X tracer=T threads=K": frames run, their mean
// tracing and conversion time, what traced them ("reference" for the scalar
// code, else the SIMD target of the vector kernels; PELLUM_TRACER=reference in
// the environment chooses the reference) and on how many threads (all cores,
// or PELLUM_THREADS=K in the environment, or --threads K). While stderr is a terminal, one line
// there shows the frames done of the script's and the rate.
//
// Exit status: 0 done; 1 a frame could not be written; 2 bad usage, a bad
// script or an output directory that cannot be used (then nothing is run).
// Ended by SIGINT, SIGTERM or SIGHUP it dies of that signal (on Windows: by
// Ctrl+C, Ctrl+Break or its console closing), leaving the frames written so
// far and no part of the next.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cmdline.h"
#include "core/gfxout.h"
#include "core/paths.h"
#include "core/simdpath.h"
#include "core/threadcount.h"
#include "demo/demomain.h"
#include "frameout.h"
#include "frametimer.h"
#include "headless/memorywindow.h"
#include "headless/scriptedservices.h"
#include "progress.h"
#include "script.h"
#if defined(_WIN32)
#include "win32/win32bitmap.h"
#elif defined(__EMSCRIPTEN__)
#include "web/webpicture.h"
#else
#include "sdl/sdlimage.h"
#endif

namespace {

// The rest of the --help text.
const std::string help =
    "Runs the demo headless, one frame for each line of SCRIPT: CLOCK X Y [KEY ...]\n"
    "Blank lines and lines starting with # are skipped; a line may be at most " +
    std::to_string(replay::longestline) +
    " bytes.\n"
    "\n"
    "  --out DIR           write every frame as DIR/frame-00001.png, frame-00002.png,\n"
    "                      ... DIR is made if missing; one that already holds\n"
    "                      frame-*.png files of an earlier run is refused (exit 2):\n"
    "                      remove them first.\n"
    "  --background FILE   the picture on the wall (default: background.bmp in the\n"
    "                      working directory)\n"
    "  --threads N         trace on N threads, 1 to " +
    std::to_string(threadcount::most) +
    " (default: PELLUM_THREADS, else\n"
    "                      all cores)\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "While stderr is a terminal, one line there shows the frames done and the rate.\n"
    "The last line on stdout is frames=N ms_per_frame=X tracer=T threads=K.\n"
    "\n"
    "Exit status: 0 done, 1 a frame could not be written, 2 bad usage, script or\n"
    "output directory (nothing is run).\n";

int usageerror(const std::string& why) {
  std::fprintf(stderr, "pellum-replay: %s; usage: %s\n", why.c_str(), cmdline::replayusage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args = cmdline::words(argc, argv);
  const cmdline::parsed<cmdline::replayoptions> parsed = cmdline::parsereplay(args);
  switch (parsed.what) {
    case cmdline::action::help:
      std::printf("usage: %s\n%s", cmdline::replayusage, help.c_str());
      return 0;
    case cmdline::action::version:
      std::printf("%s\n", cmdline::versionline("pellum-replay").c_str());
      return 0;
    case cmdline::action::usage:
      return usageerror(parsed.error);
    case cmdline::action::run:
      break;
  }
  const cmdline::replayoptions& opt = parsed.opt;
  if (opt.threads) {
    threadcount::set(*opt.threads);
  } else if (const std::string problem = threadcount::environmentproblem(); !problem.empty()) {
    std::fprintf(stderr, "pellum-replay: %s\n", problem.c_str());
  }
  if (opt.background) {
    if (const std::string why = cmdline::unusablepicture(*opt.background); !why.empty())
      return usageerror("--background " + *opt.background + ": " + why);
  }

  // Everything is checked before the demo runs, so that a bad script or
  // output directory leaves no log and no frames behind.
  std::vector<platform::scriptframe> frames;
  try {
    frames = replay::readscript(opt.script);
  } catch (const replay::scripterror& e) {
    if (e.line() == 0)
      std::fprintf(stderr, "pellum-replay: %s: %s\n", opt.script.c_str(), e.what());
    else
      std::fprintf(stderr, "pellum-replay: %s:%zu: %s\n", opt.script.c_str(), e.line(), e.what());
    return 2;
  }

  std::optional<replay::frameout> out;
  if (opt.out) {
    const std::string problem = replay::preparedir(*opt.out);
    if (!problem.empty()) {
      std::fprintf(stderr, "pellum-replay: output directory %s %s\n", opt.out->c_str(),
                   problem.c_str());
      return 2;
    }
    out.emplace(*opt.out);
    replay::removepartialonsignal();
  }

  // A long replay shows how far it is on stderr, when that is a terminal.
  replay::progress meter(STDERR_FILENO, frames.size());
  platform::scriptedservices scripted(std::move(frames));
  display::memorywindow memory;
  replay::frametimer timer;
  replay::timedservices services(scripted, timer);
  replay::timedwindow window(memory, timer);

  std::size_t shown = 0;
  bool failed = false;
  memory.onflip([&](const std::vector<std::uint32_t>& picture) {
    ++shown;
    meter.update(shown);
    if (!out || failed) return;
    if (!out->write(picture, gfxout::width(), gfxout::height())) {
      failed = true;
      services.endrun();  // no point tracing frames that cannot be kept
    }
  });

#if defined(_WIN32)
  platform::usebitmapreader(platform::win32readbitmap);
#elif defined(__EMSCRIPTEN__)
  platform::usebitmapreader(platform::webreadpicture);
#else
  platform::usebitmapreader(platform::sdlreadpicture);
#endif
  platform::services* previous = platform::use(&services);
  // The default picture and the log's place, as for the program.
  const paths::placement placed = paths::settle();
  demomain(&window, opt.background.value_or(placed.picture).c_str());
  platform::use(previous);
  meter.finish();

  if (failed) {
    std::fprintf(stderr, "pellum-replay: %s\n", out->error().c_str());
    return 1;
  }
  std::printf("frames=%zu ms_per_frame=%.3f tracer=%s threads=%u\n", shown, timer.meanms(),
              simdpath::name(), threadcount::chosen());
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "pellum-replay: cannot write to standard output\n");
    return 1;
  }
  return 0;
}
