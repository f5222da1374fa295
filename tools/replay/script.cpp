/*
 * Turns replay script text into frames. parsescript reads each line into a fixed buffer, drops the
 * line end, skips blank and comment lines, and hands the rest to parseframe. parseframe splits the
 * line into fields and converts the clock, the coordinates and the key names. Every check throws
 * scripterror with the line number, so parsing stops at the first bad line, and readscript opens a
 * file and delegates to parsescript.
 */
#include "script.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>

namespace replay {
namespace {

// Only space and tab separate fields; '\r' is removed before splitting, and every other byte is
// field text.
bool isblank(char c) {
  return c == ' ' || c == '\t';
}

// A field as it can be shown in a message: control and non-ASCII bytes
// escaped, long fields cut short.
std::string shown(std::string_view field) {
  constexpr std::size_t longest = 40;
  std::string out;
  for (std::size_t i = 0; i < field.size() && i < longest; ++i) {
    // The cast keeps bytes of 0x80 and above positive, so c >> 4 stays within 0 to 15 as an index
    // into hex.
    const auto c = static_cast<unsigned char>(field[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  if (field.size() > longest) out += "...";
  return out;
}

// Runs of blanks count as one separator and produce no empty fields, so "  1\t 2 " gives "1" and
// "2".
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isblank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isblank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A decimal integer with an optional leading '-' and nothing else.
struct number {
  bool valid = false;  // the text is a decimal integer
  bool fits = false;   // and it fits in 64 bits
  std::int64_t value = 0;
};

number parsenumber(std::string_view text) {
  number n;
  // from_chars alone would stop at the first non-digit and accept a prefix, so the scan rejects
  // text such as "12x", "+5" or "--5".
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty()) return n;
  for (char c : digits)
    if (c < '0' || c > '9') return n;
  n.valid = true;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n.value);
  // Text such as "99999999999999999999" is valid but gives result_out_of_range, so fits is false.
  n.fits = ec == std::errc{} && end == text.data() + text.size();
  return n;
}

std::uint32_t parseclock(std::string_view text, std::size_t line) {
  const number n = parsenumber(text);
  if (!n.valid) throw scripterror(line, "clock '" + shown(text) + "' is not a whole number");
  // "-0" is taken as 0; a negative too long for 64 bits is still reported as negative rather than
  // out of range.
  if (text.starts_with('-') && (!n.fits || n.value != 0))
    throw scripterror(line, "clock " + shown(text) + " is negative");
  if (!n.fits || n.value > std::numeric_limits<std::uint32_t>::max())
    throw scripterror(line, "clock " + shown(text) + " is out of range (0 to 4294967295)");
  return static_cast<std::uint32_t>(n.value);
}

// name is used only in messages; "3000000000" is valid but above the int32 maximum, so it is
// refused.
std::int32_t parsecoordinate(std::string_view text, const char* name, std::size_t line) {
  const number n = parsenumber(text);
  if (!n.valid)
    throw scripterror(line, std::string(name) + " '" + shown(text) + "' is not a whole number");
  if (!n.fits || n.value < std::numeric_limits<std::int32_t>::min() ||
      n.value > std::numeric_limits<std::int32_t>::max())
    throw scripterror(line, std::string(name) + " " + shown(text) +
                                " is out of range (-2147483648 to 2147483647)");
  return static_cast<std::int32_t>(n.value);
}

platform::scriptframe parseframe(std::string_view line, std::size_t lineno) {
  const std::vector<std::string_view> f = fields(line);
  if (f.size() < 2) throw scripterror(lineno, "missing X and Y after the clock");
  if (f.size() < 3) throw scripterror(lineno, "missing Y after X");

  platform::scriptframe frame;
  // Fields are checked left to right, so the first bad one is the one reported.
  frame.clock = parseclock(f[0], lineno);
  frame.x = parsecoordinate(f[1], "X", lineno);
  frame.y = parsecoordinate(f[2], "Y", lineno);
  // Each field after the third is a key name, passed to hold in order, repeated names included.
  for (std::size_t i = 3; i < f.size(); ++i) {
    const int code = keycode(f[i]);
    if (code < 0)
      throw scripterror(lineno,
                        "unknown key '" + shown(f[i]) + "' (keys are a, s, d, f, 1 to 9 and esc)");
    frame.hold(code);
  }
  return frame;
}

}  // namespace

// Only ASCII letters are lowered, so "ESC" matches; "7" gives digit0 + 7, and "0" gives -1.
int keycode(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "a") return platform::vk::a;
  if (lower == "s") return platform::vk::s;
  if (lower == "d") return platform::vk::d;
  if (lower == "f") return platform::vk::f;
  if (lower == "esc") return platform::vk::escape;
  if (lower.size() == 1 && lower[0] >= '1' && lower[0] <= '9')
    return platform::vk::digit0 + (lower[0] - '0');
  return -1;
}

std::vector<platform::scriptframe> parsescript(std::istream& in) {
  std::vector<platform::scriptframe> frames;
  // Lines are read into this fixed buffer, so that memory does not grow with
  // a line's length; getline stores a NUL after the line.
  std::vector<char> line(longestline + 1);
  std::size_t lineno = 0;
  for (;;) {
    in.getline(line.data(), static_cast<std::streamsize>(line.size()));
    if (in.bad()) throw scripterror(0, "read error after line " + std::to_string(lineno));
    const auto got = static_cast<std::size_t>(in.gcount());  // the '\n' included, if read
    // A last line without '\n' still has got > 0 and is parsed.
    if (in.eof() && got == 0) break;
    ++lineno;
    // Failing short of the end: the buffer filled before the line ended.
    if (in.fail() && !in.eof())
      throw scripterror(lineno,
                        "line too long (more than " + std::to_string(longestline) + " bytes)");
    // The newline is counted in got unless the stream ended first; "5 1 2\n" gives got 6 and a
    // text of 5 bytes.
    std::string_view text(line.data(), in.eof() ? got : got - 1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    std::size_t first = 0;
    while (first < text.size() && isblank(text[first])) ++first;
    if (first == text.size() || text[first] == '#') continue;
    frames.push_back(parseframe(text, lineno));
  }
  return frames;
}

std::vector<platform::scriptframe> readscript(const std::filesystem::path& file) {
  std::error_code ec;
  // If this check itself fails, ec takes the error and the open below decides.
  if (std::filesystem::is_directory(file, ec)) throw scripterror(0, "cannot read: is a directory");
  // Binary mode keeps any '\r', which parsescript strips the same way on every system.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw scripterror(0, std::string("cannot read: ") + std::strerror(errno));
  return parsescript(in);
}

}  // namespace replay
