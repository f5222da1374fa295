/*
 * Keeps one installed services pointer and forwards each free function through it, timegettime to
 * clock(); any call made before use() installs one prints a message and aborts.
 */
#include "core/services.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

services* installed = nullptr;

services& current() {
  if (installed == nullptr) {
    std::fputs("pellum: no platform services installed\n", stderr);
    std::abort();
  }
  return *installed;
}

}  // namespace

// Passing null uninstalls; returning the previous pointer lets a test restore it.
services* use(services* s) {
  services* previous = installed;
  installed = s;
  return previous;
}

void pump() {
  current().pump();
}
bool keydown(int code) {
  return current().keydown(code);
}
point cursorpos() {
  return current().cursorpos();
}
void showcursor(bool show) {
  current().showcursor(show);
}
std::uint32_t timegettime() {
  return current().clock();
}
bool raisepriority(int& error) {
  return current().raisepriority(error);
}

}  // namespace platform
