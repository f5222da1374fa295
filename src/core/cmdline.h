// The command lines of the two programs, read into plain values. Plain C++:
// the entries print and exit; nothing here touches a file.
//
//   pellum [--window] [--background FILE] [--help] [--version]
//   pellum-replay [--out DIR] [--background FILE] [--threads N] SCRIPT   (and --help, --version)
//
// An option that takes a value accepts it as the next word or after '='
// (--out=DIR). "--" ends the options. Each option may be given once; an
// empty value, an unknown option or a word too many is a usage error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

// What the program is asked to do.
enum class action {
  run,
  help,     // print the help text on stdout, exit 0
  version,  // print the version line on stdout, exit 0
  usage,    // print `error` as one line on stderr, exit 2
};

struct pellumoptions {
  bool window = false;                    // start in a window, not full screen
  std::optional<std::string> background;  // the wall picture instead of background.bmp
};

struct replayoptions {
  std::optional<std::string> out;         // write every frame into this directory
  std::optional<std::string> background;  // the wall picture instead of background.bmp
  std::optional<unsigned> threads;        // the raster pass's threads, 1 to threadcount::most
  std::string script;
};

template <typename options>
struct parsed {
  action what = action::run;
  options opt;
  std::string error;  // for action::usage: what is wrong, without the program's name
};

// `args` are the words after the program's name.
parsed<pellumoptions> parsepellum(std::span<const std::string_view> args);
parsed<replayoptions> parsereplay(std::span<const std::string_view> args);

// The words of main's argv after the program's name.
std::vector<std::string_view> words(int argc, char** argv);

// "" when `path` names a regular file, else why it cannot be the picture
// named on the command line ("No such file or directory", "not a regular file").
std::string unusablepicture(const std::string& path);

// "NAME 1.0.0": the program's name and the project's version.
std::string versionline(std::string_view name);

// The one-line synopses, without "usage: ".
extern const char* const pellumusage;
extern const char* const replayusage;

}  // namespace cmdline
