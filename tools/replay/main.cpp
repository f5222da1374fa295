// pellum-replay: runs the demo headless from a script of frames.
//
//   pellum-replay [--out DIR] SCRIPT
//
// The demo runs exactly as the real program does, with the scripted input and
// clock and the in-memory display. With --out, every shown frame is written
// as DIR/frame-00001.png, frame-00002.png, ..., each whole or not at all; a
// DIR that already holds frames is refused, so that no frame of an earlier
// run stands among the new ones. The last line printed is
// "frames=N ms_per_frame=X tracer=T": frames run, their mean tracing and
// conversion time, and what traced them ("reference" for the scalar code,
// else the SIMD target of the vector kernels; PELLUM_TRACER=reference in the
// environment chooses the reference).
//
// Exit status: 0 done; 1 a frame could not be written; 2 bad usage, a bad
// script or an output directory that cannot be used (then nothing is run).
// Ended by SIGINT, SIGTERM or SIGHUP it dies of that signal (on Windows: by
// Ctrl+C, Ctrl+Break or its console closing), leaving the frames written so
// far and no part of the next.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gfxout.h"
#include "core/simdpath.h"
#include "demo/demomain.h"
#include "frameout.h"
#include "frametimer.h"
#include "headless/memorywindow.h"
#include "headless/scriptedservices.h"
#include "script.h"
#ifdef _WIN32
#include "win32/win32bitmap.h"
#else
#include "sdl/sdlbitmap.h"
#endif

namespace {

constexpr const char* usage = "usage: pellum-replay [--out DIR] SCRIPT\n";

// The rest of the --help text.
const std::string help =
    "Runs the demo headless, one frame for each line of SCRIPT: CLOCK X Y [KEY ...]\n"
    "Blank lines and lines starting with # are skipped; a line may be at most " +
    std::to_string(replay::longestline) +
    " bytes.\n"
    "\n"
    "  --out DIR  write every frame as DIR/frame-00001.png, frame-00002.png, ...\n"
    "             DIR is made if missing; one that already holds frame-*.png files\n"
    "             of an earlier run is refused (exit 2): remove them first.\n"
    "\n"
    "Exit status: 0 done, 1 a frame could not be written, 2 bad usage, script or\n"
    "output directory (nothing is run).\n";

struct options {
  std::optional<std::string> out;
  std::string script;
};

int usageerror(const std::string& why) {
  std::fprintf(stderr, "pellum-replay: %s\n%s", why.c_str(), usage);
  return 2;
}

// Reads the command line into `opt`; returns -1 to go on, else the exit status.
int parseargs(int argc, char** argv, options& opt) {
  bool havescript = false;
  bool optionsdone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsdone && arg == "--") {
      optionsdone = true;
    } else if (!optionsdone && (arg == "--help" || arg == "-h")) {
      std::fputs(usage, stdout);
      std::fputs(help.c_str(), stdout);
      return 0;
    } else if (!optionsdone && arg == "--out") {
      if (opt.out) return usageerror("--out given twice");
      if (i + 1 >= argc) return usageerror("--out needs a directory");
      opt.out = argv[++i];
      if (opt.out->empty()) return usageerror("--out needs a directory");
    } else if (!optionsdone && arg.size() > 1 && arg.starts_with('-')) {
      return usageerror("unknown option '" + std::string(arg) + "'");
    } else if (havescript) {
      return usageerror("more than one script given");
    } else {
      opt.script = arg;
      havescript = true;
    }
  }
  if (!havescript) return usageerror("no script given");
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  options opt;
  if (const int status = parseargs(argc, argv, opt); status >= 0) return status;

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

  platform::scriptedservices scripted(std::move(frames));
  display::memorywindow memory;
  replay::frametimer timer;
  replay::timedservices services(scripted, timer);
  replay::timedwindow window(memory, timer);

  std::size_t shown = 0;
  bool failed = false;
  memory.onflip([&](const std::vector<std::uint32_t>& picture) {
    ++shown;
    if (!out || failed) return;
    if (!out->write(picture, gfxout::width(), gfxout::height())) {
      failed = true;
      services.endrun();  // no point tracing frames that cannot be kept
    }
  });

#ifdef _WIN32
  platform::usebitmapreader(platform::win32readbitmap);
#else
  platform::usebitmapreader(platform::sdlreadbitmap);
#endif
  platform::services* previous = platform::use(&services);
  demomain(&window);
  platform::use(previous);

  if (failed) {
    std::fprintf(stderr, "pellum-replay: %s\n", out->error().c_str());
    return 1;
  }
  std::printf("frames=%zu ms_per_frame=%.3f tracer=%s\n", shown, timer.meanms(), simdpath::name());
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "pellum-replay: cannot write to standard output\n");
    return 1;
  }
  return 0;
}
