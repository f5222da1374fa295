// The leak check's suppressions, built into the sanitizer builds of the
// program so that it runs clean by hand, without LSAN_OPTIONS.
//
// What is let go: libdbus, which SDL's video start-up brings up, keeps its
// allocations until dbus_shutdown(), which SDL leaves to the application and
// so never calls. The program's own leaks, SDL's and those of every other
// library are still reported. The list of what was suppressed is not
// printed at exit: the program's stderr stays its own.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
