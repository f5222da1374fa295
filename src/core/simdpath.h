// Which implementation the hot loops run: the vector kernels on the best SIMD
// target the processor has (the raster pass's tracer and the frame
// conversion), or the scalar reference. Both give the same bits; the
// reference is there to compare with and to fall back on.
//
// PELLUM_TRACER=reference in the environment chooses the reference for the
// whole run. A processor without any of the kernels' targets (SSSE3, SSE4,
// AVX2, AVX-512) gets the reference too.
#pragma once

namespace simdpath {

// True while the vector kernels run. Decided at the first call.
bool enabled();

// Overrides the choice (tests and benchmarks). Turning it on where the
// processor has no kernel target leaves it off.
void setenabled(bool on);

// "reference", or the SIMD target the kernels run on, e.g. "AVX2".
const char* name();

// The SIMD target the vector kernels would run on ("SSE4", "AVX2", "AVX3",
// ...), whether or not they are switched on; null when the processor has
// none of them.
const char* target();

}  // namespace simdpath
