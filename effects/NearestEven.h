#pragma once
#include <cmath>
#include <cstdint>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Nearest integer with exact halves to the even neighbour, for values already known to lie in
// the 32-bit range. Equal to std::nearbyint under the default rounding mode, but a single
// conversion instruction instead of a library call in the per-sample loops.
inline int32_t NearestEven(float v) {
#if defined(__SSE__)
  return _mm_cvtss_si32(_mm_set_ss(v));
#else
  return static_cast<int32_t>(std::nearbyint(v));
#endif
}

// A single-precision value as a 16-bit sample: above 32767 gives 32767, below -32768 gives
// -32768, otherwise nearest with halves to even; a value that is not a number gives silence.
inline int16_t SaturateToInt16(float v) {
  if (v > 32767.0f) return 32767;
  if (v < -32768.0f) return -32768;
  if (v != v) return 0;
  return static_cast<int16_t>(NearestEven(v));
}
