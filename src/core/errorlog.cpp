#include "core/errorlog.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "core/logfile.h"

namespace {

std::string& current() {
  static std::string path = logfilename;
  return path;
}

// The length of the valid UTF-8 sequence of two or more bytes at the start of
// `s`, 0 if there is none there: no overlong form, no surrogate (U+D800 to
// U+DFFF) and nothing past U+10FFFF.
std::size_t utf8length(std::string_view s) {
  const auto at = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto follows = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xbf) {
    return i < s.size() && at(i) >= lo && at(i) <= hi;
  };
  const unsigned char lead = at(0);
  if (lead >= 0xc2 && lead <= 0xdf) return follows(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    const unsigned char lo = lead == 0xe0 ? 0xa0 : 0x80;
    const unsigned char hi = lead == 0xed ? 0x9f : 0xbf;
    return follows(1, lo, hi) && follows(2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    const unsigned char lo = lead == 0xf0 ? 0x90 : 0x80;
    const unsigned char hi = lead == 0xf4 ? 0x8f : 0xbf;
    return follows(1, lo, hi) && follows(2) && follows(3) ? 4 : 0;
  }
  return 0;
}

// `text` as it goes into a record: on one line, and with nothing a terminal
// would act on, whatever a file name in it holds. Control characters become
// \n, \r, \t or \xNN; a byte that is no part of valid UTF-8 becomes \xNN;
// the C1 controls (U+0080 to U+009F) and the line and paragraph separators
// U+2028 and U+2029, which some readers take as line breaks, become \uNNNN.
// Everything else, valid UTF-8 included, keeps its bytes; so does a
// backslash, as Windows paths are full of them: a record is one line either
// way, and the texts of the records that hold no names stay as they are.
std::string escaped(const char* text) {
  static constexpr char hex[] = "0123456789abcdef";
  if (text == nullptr) return "(null)";
  const std::string_view s(text);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t length = c < 0x80 ? 0 : utf8length(s.substr(i));
    if (length == 0) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
      }
      ++i;
      continue;
    }
    const unsigned char second = static_cast<unsigned char>(s[i + 1]);
    const bool c1 = c == 0xc2 && second < 0xa0;
    const bool separator =
        length == 3 && c == 0xe2 && second == 0x80 && (s[i + 2] == '\xa8' || s[i + 2] == '\xa9');
    if (c1) {
      out += "\\u00";
      out += hex[second >> 4];
      out += hex[second & 15];
    } else if (separator) {
      out += s[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, length));
    }
    i += length;
  }
  return out;
}

void append(const char* format, const char* rawmessage, unsigned line, const char* rawfile) {
  // Every record passes here, so that no name in it can break it into lines.
  const std::string escapedmessage = escaped(rawmessage);
  const std::string escapedfile = escaped(rawfile);
  const char* message = escapedmessage.c_str();
  const char* file = escapedfile.c_str();
  // The whole record in one write, so that it lands in one piece.
  const int size = std::snprintf(nullptr, 0, format, message, line, file);
  if (size <= 0) return;
  std::string record(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(record.data(), record.size(), format, message, line, file);
  record.pop_back();
  logfile::append(current().c_str(), record);
}

}  // namespace

void logto(std::string path) {
  current() = std::move(path);
}

const std::string& logpath() {
  return current();
}

void logerr(const char* message, unsigned line, const char* file) {
  append("\nerr: %s (l.%u, %s)", message, line, file);
}

void logmsg(const char* message, unsigned line, const char* file) {
  append("\nmss: %s (l.%u, %s)", message, line, file);
}

void logdelete() {
  logfile::removeorempty(current().c_str());
}
