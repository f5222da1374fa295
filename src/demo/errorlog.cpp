#include "demo/errorlog.h"

#include <cstdio>

namespace {

void append(const char* format, const char* message, unsigned line, const char* file) {
  std::FILE* f = std::fopen(logfilename, "a");
  if (f == nullptr) return;  // silently dropped, as every log failure is
  std::fprintf(f, format, message, line, file);
  std::fclose(f);
}

}  // namespace

void logerr(const char* message, unsigned line, const char* file) {
  append("\nerr: %s (l.%u, %s)", message, line, file);
}

void logmsg(const char* message, unsigned line, const char* file) {
  append("\nmss: %s (l.%u, %s)", message, line, file);
}

void logdelete() {
  std::remove(logfilename);
}
