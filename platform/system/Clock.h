#pragma once
// The program's clocks: the monotonic one for intervals (a take's watch, the high-resolution
// counter), immune to changes of the system time, and the wall clock for what acts at a time
// of day, which tests replace.
#include <chrono>
#include <cstdint>

#include "platform/system/WinTypes.h"

namespace platform {

using SteadyClock = std::chrono::steady_clock;

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
};

class SystemWallClock : public WallClock {
 public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
};

// Current counter reading in ticks of SteadyClock; always succeeds.
BOOL QueryPerformanceCounter(int64_t* count);
// Ticks per second.
BOOL QueryPerformanceFrequency(int64_t* frequency);

}  // namespace platform
