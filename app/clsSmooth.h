#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A window of the most recent peak values; SmoothGetMax returns their mean (the meters show the
// mean of the last few peaks, despite the name).
class clsSmooth {
 public:
  // Starts a new window of `size` zeros. A size below 1 gives an empty window that ignores adds.
  void SmoothNew(int32_t size);
  void SmoothAdd(float sample);
  // Mean of the values held; 0 while nothing was added.
  float SmoothGetMax() const;

 private:
  std::vector<float> values_;
  int32_t size_ = 0;
  int32_t count_ = 0;
  int32_t position_ = 0;
};
