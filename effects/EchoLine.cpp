#include "effects/EchoLine.h"

#include <cmath>

namespace {
// A typed length beyond a minute would only allocate a ring nobody hears: the line stops there.
constexpr double kMaxEchoMs = 60000.0;
}  // namespace

void EchoLine::Init(int32_t samplerate, int32_t lengthMs) {
  const double ms = std::fmin(static_cast<double>(lengthMs), kMaxEchoMs);
  const double slots = std::nearbyint(samplerate * ms / 1000.0);
  buffer_.assign(slots > 0.0 ? static_cast<size_t>(slots) : 0, 0);
  pos_ = 0;
}
