#include "platform/desktop/modDraw.h"

#include <cmath>

namespace modDraw {
namespace {

struct ColorTriple {
  float red;
  float green;
  float blue;
};

// Division truncates toward zero, so a negative colour still splits into 0..255 components.
ColorTriple Split(int32_t colour) {
  return {static_cast<float>(colour & 255), static_cast<float>((colour / 256) & 255),
          static_cast<float>((colour / 65536) & 255)};
}

// The single-precision steps decide the rounding of the result, so keep every term a float.
float Blend(float from, float to, float half, float t) { return (to - from) / half * t + from; }

int32_t Nearest(float component) { return static_cast<int32_t>(std::nearbyint(component)); }

}  // namespace

int32_t GradientColor(float max, float value, int32_t lo, int32_t mid, int32_t hi) {
  const float half = max / 2.0f;
  ColorTriple from;
  ColorTriple to;
  float t;
  if (half > value) {
    from = Split(lo);
    to = Split(mid);
    t = value;
  } else {
    from = Split(mid);
    to = Split(hi);
    t = value - half;
  }
  const float red = Blend(from.red, to.red, half, t);
  const float green = Blend(from.green, to.green, half, t);
  const float blue = Blend(from.blue, to.blue, half, t);
  return Nearest(red) + Nearest(green) * 256 + Nearest(blue) * 65536;
}

}  // namespace modDraw
