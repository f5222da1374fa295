#include "core/errorlog.h"

#include <cstdio>
#include <string>
#include <utility>

#include "core/logfile.h"

namespace {

std::string& current() {
  static std::string path = logfilename;
  return path;
}

void append(const char* format, const char* message, unsigned line, const char* file) {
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
