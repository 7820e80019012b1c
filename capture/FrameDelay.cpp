/*
 * Delays audio in place by swapping each incoming sample with the oldest one in a ring.
 */
#include "capture/FrameDelay.h"

#include <algorithm>
#include <utility>

FrameDelay::FrameDelay(int16_t channels, int32_t frames)
    : frames_(std::max<int32_t>(frames, 0)),
      ring_(static_cast<size_t>(frames_) * static_cast<size_t>(std::max<int16_t>(channels, 1)), 0) {}

void FrameDelay::Process(std::span<int16_t> block) {
  // With zero frames, blocks pass through unchanged.
  if (ring_.empty()) return;
  for (int16_t& sample : block) {
    std::swap(sample, ring_[next_]);
    if (++next_ == ring_.size()) next_ = 0;
  }
}
