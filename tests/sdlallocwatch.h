// Watches every allocation SDL makes and remembers the largest single request,
// so that tests and the loader's fuzzer can bound what a file makes SDL set
// aside. The watch wraps the memory functions SDL already has, so memory SDL
// took before the watch began is still freed by the function that matches.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstddef>

namespace sdlallocwatch {

namespace detail {
inline SDL_malloc_func realmalloc = nullptr;
inline SDL_calloc_func realcalloc = nullptr;
inline SDL_realloc_func realrealloc = nullptr;
inline SDL_free_func realfree = nullptr;
inline std::atomic<std::size_t> largest{0};

inline void note(std::size_t bytes) {
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (bytes > seen && !largest.compare_exchange_weak(seen, bytes)) {
  }
}
inline void* watchedmalloc(std::size_t size) {
  note(size);
  return realmalloc(size);
}
inline void* watchedcalloc(std::size_t count, std::size_t size) {
  // A product that overflows is as large a request as there can be.
  note(size != 0 && count > static_cast<std::size_t>(-1) / size ? static_cast<std::size_t>(-1)
                                                                : count * size);
  return realcalloc(count, size);
}
inline void* watchedrealloc(void* p, std::size_t size) {
  note(size);
  return realrealloc(p, size);
}
inline void watchedfree(void* p) {
  realfree(p);
}
}  // namespace detail

// Starts watching; later calls do nothing. False if SDL refused.
inline bool install() {
  if (detail::realmalloc != nullptr) return true;
  SDL_GetMemoryFunctions(&detail::realmalloc, &detail::realcalloc, &detail::realrealloc,
                         &detail::realfree);
  if (SDL_SetMemoryFunctions(detail::watchedmalloc, detail::watchedcalloc, detail::watchedrealloc,
                             detail::watchedfree) != 0) {
    detail::realmalloc = nullptr;
    return false;
  }
  return true;
}

// Forgets the largest request seen so far.
inline void reset() {
  detail::largest.store(0);
}

// The largest single request since the last reset, in bytes.
inline std::size_t largest() {
  return detail::largest.load();
}

}  // namespace sdlallocwatch
