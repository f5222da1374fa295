// Forced into every translation unit of the web build (-include): the libc++
// of Debian 12's Emscripten 3.1.6 has no std::bit_cast, which the compiler
// itself provides as __builtin_bit_cast. Where the library has it, this
// defines nothing.
#pragma once

#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From), "bit_cast between types of one size");
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
