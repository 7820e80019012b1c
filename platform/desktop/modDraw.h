#pragma once
#include <cstdint>

namespace modDraw {

// Colour at `value` on a three-stop linear gradient over 0..max: `lo` at 0, `mid` at max / 2,
// `hi` at max. Colours are red + green * 256 + blue * 65536. Values outside 0..max extrapolate.
int32_t GradientColor(float max, float value, int32_t lo, int32_t mid, int32_t hi);

}  // namespace modDraw
