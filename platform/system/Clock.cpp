/*
 * Exposes the steady clock as ticks and ticks per second; given a null pointer, both functions
 * return 0.
 */
#include "platform/system/Clock.h"

namespace platform {

BOOL QueryPerformanceCounter(int64_t* count) {
  if (count == nullptr) return 0;
  *count = static_cast<int64_t>(SteadyClock::now().time_since_epoch().count());
  return 1;
}

// A period of 1/1000000000 second gives 1000000000.
BOOL QueryPerformanceFrequency(int64_t* frequency) {
  if (frequency == nullptr) return 0;
  *frequency = static_cast<int64_t>(SteadyClock::period::den / SteadyClock::period::num);
  return 1;
}

}  // namespace platform
