/*
 * Averages the latest samples in a ring that overwrites its oldest entry: with size 3, adding 1,
 * 2, 3, 4 leaves 4, 2, 3 and a mean of 3.
 */
#include "app/clsSmooth.h"

void clsSmooth::SmoothNew(int32_t size) {
  size_ = size > 0 ? size : 0;
  values_.assign(static_cast<std::size_t>(size_), 0.0f);
  count_ = 0;
  position_ = 0;
}

void clsSmooth::SmoothAdd(float sample) {
  if (size_ == 0) return;
  values_[static_cast<std::size_t>(position_)] = sample;
  ++position_;
  if (count_ < position_) ++count_;
  if (position_ >= size_) position_ %= size_;
}

float clsSmooth::SmoothGetMax() const {
  if (count_ == 0) return 0.0f;
  double sum = 0.0;
  for (int32_t i = 0; i < count_; ++i) sum += values_[static_cast<std::size_t>(i)];
  return static_cast<float>(sum / count_);
}
