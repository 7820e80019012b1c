#pragma once
// The high-resolution counter, over the monotonic clock.
#include <cstdint>

#include "platform/system/WinTypes.h"

namespace platform {

// Current counter reading in ticks; always succeeds.
BOOL QueryPerformanceCounter(int64_t* count);
// Ticks per second.
BOOL QueryPerformanceFrequency(int64_t* frequency);

}  // namespace platform
