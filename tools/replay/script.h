// Replay scripts: one text line per frame, "CLOCK X Y [KEY ...]".
//
// Blank lines and lines whose first non-blank character is '#' are skipped.
// Fields are separated by spaces or tabs; a carriage return at the end of a
// line is ignored. CLOCK is an unsigned 32-bit count of milliseconds, X and Y
// signed 32-bit cursor coordinates in the picture's pixels, and each KEY one of
// a, s, d, f, 1 to 9 or esc, in any letter case. A line may be at most
// longestline bytes long.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "headless/scriptedservices.h"

namespace replay {

// The longest script line taken, in bytes, its line end not counted. A frame
// needs some forty bytes (three numbers and the fourteen key names); this
// leaves ample room for comments, padding and repeated keys, while a line
// without an end (a binary file, /dev/zero) is refused after this many bytes
// instead of being gathered in memory whole.
constexpr std::size_t longestline = 4096;

// A script that cannot be used. line() is the 1-based line at fault, or 0
// when the file as a whole could not be read.
class scripterror : public std::runtime_error {
 public:
  scripterror(std::size_t line, const std::string& message)
      : std::runtime_error(message), line_(line) {}
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

// Parses a whole script; throws scripterror at the first bad line.
std::vector<platform::scriptframe> parsescript(std::istream& in);

// Reads and parses the script file `file`; throws scripterror.
std::vector<platform::scriptframe> readscript(const std::filesystem::path& file);

// The virtual-key code of a key name (any letter case), or -1.
int keycode(std::string_view name);

}  // namespace replay
