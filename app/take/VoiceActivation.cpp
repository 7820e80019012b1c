/*
 * Decides block by block which samples of a take reach the Writer. Begin sizes the ring and resets
 * the state, Pass moves between waiting and writing, and End frees the ring. Pass reads the
 * threshold and hold time afresh, so setSettings changes them even during a take, while `enabled`
 * and the pre-record time count from the next Begin.
 */
#include "app/take/VoiceActivation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

void VoiceActivation::setSettings(const VoiceSettings& settings) {
  settings_ = settings;
  settings_.thresholdDb = std::clamp(settings.thresholdDb, -60, 0);
  settings_.holdMs = std::clamp(settings.holdMs, 0, 3600 * 1000);
  settings_.preRecordMs = std::clamp(settings.preRecordMs, 0, 10000);
}

void VoiceActivation::Begin(int32_t rate, int16_t channels) {
  active_ = settings_.enabled && rate > 0 && channels > 0;
  writing_ = false;
  rate_ = rate;
  channels_ = std::max<int16_t>(channels, 1);
  silentSamples_ = 0;
  ringStart_ = ringFill_ = 0;
  ring_.clear();
  // Whole frames first, then channels: 1000 ms at 44100 Hz stereo is 88200 samples.
  if (active_)
    ring_.assign(static_cast<size_t>(int64_t(rate) * settings_.preRecordMs / 1000) * channels_, 0);
}

void VoiceActivation::End() {
  active_ = writing_ = false;
  ring_.clear();
  ring_.shrink_to_fit();
  ringStart_ = ringFill_ = 0;
}

double VoiceActivation::PeakDb(std::span<const int16_t> block) {
  int peak = 0;
  // Widened to int, as the magnitude of -32768 does not fit 16 bits; it gives exactly 0 dB.
  for (int16_t s : block) peak = std::max(peak, std::abs(static_cast<int>(s)));
  if (peak == 0) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(peak / 32768.0);
}

void VoiceActivation::PushRing(std::span<const int16_t> block) {
  const size_t capacity = ring_.size();
  if (capacity == 0) return;
  // Only the newest `capacity` samples can stay.
  if (block.size() >= capacity) {
    std::copy(block.end() - ptrdiff_t(capacity), block.end(), ring_.begin());
    ringStart_ = 0;
    ringFill_ = capacity;
    return;
  }
  for (int16_t s : block) {
    // In a full ring this is the oldest sample's place, so the start moves on by one below.
    const size_t at = (ringStart_ + ringFill_) % capacity;
    ring_[at] = s;
    if (ringFill_ < capacity)
      ++ringFill_;
    else
      ringStart_ = (ringStart_ + 1) % capacity;
  }
}

// Writes oldest first, in two pieces when the ring wraps: capacity 8, start 6, full gives places
// 6-7, then 0-5. The ring is emptied even when a write fails.
bool VoiceActivation::FlushRing(const Writer& write) {
  const size_t capacity = ring_.size();
  const size_t first = std::min(ringFill_, capacity - ringStart_);
  const std::span<const int16_t> ring(ring_);
  bool ok = ringFill_ == 0 || write(ring.subspan(ringStart_, first));
  if (ok && ringFill_ > first) ok = write(ring.subspan(0, ringFill_ - first));
  ringStart_ = ringFill_ = 0;
  return ok;
}

void VoiceActivation::Pass(std::span<const int16_t> block, const Writer& write) {
  if (!active_) {
    if (!block.empty()) write(block);
    return;
  }
  const bool loud = PeakDb(block) >= settings_.thresholdDb;
  if (!writing_) {
    if (!loud) {
      PushRing(block);
      return;
    }
    writing_ = true;
    silentSamples_ = 0;
    // The ring holds earlier sound, so it must go out before this block.
    if (!FlushRing(write)) return;
    write(block);
    return;
  }
  if (!write(block)) return;
  if (loud) {
    silentSamples_ = 0;
    return;
  }
  silentSamples_ += static_cast<int64_t>(block.size() / size_t(channels_));
  // 2000 ms at 44100 Hz is reached at 88200 silent frames. Those blocks were already written, so
  // even a hold of 0 keeps the first quiet block.
  if (silentSamples_ * 1000 >= int64_t(settings_.holdMs) * rate_) {
    writing_ = false;
    silentSamples_ = 0;
  }
}
