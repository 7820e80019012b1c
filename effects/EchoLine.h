#pragma once
#include <cstdint>
#include <vector>

#include "effects/NearestEven.h"

// The echo of the effects processor: a feedback comb over the interleaved samples. Every output
// sample comes back after the length of the line, scaled by the echo amount.
class EchoLine {
 public:
  // Re-creates the line, empty, for a length in milliseconds at a rate (rounded, halves to even).
  void Init(int32_t samplerate, int32_t lengthMs);
  // A line of no slot delays nothing: the echo is then off.
  bool Empty() const { return buffer_.empty(); }

  int16_t Step(int16_t s, float amp) {
    const int16_t out = SaturateToInt16(static_cast<float>(s + buffer_[pos_]));
    buffer_[pos_] = SaturateToInt16(out * amp);
    if (++pos_ == buffer_.size()) pos_ = 0;
    return out;
  }

 private:
  std::vector<int16_t> buffer_;  // EchoBuffer
  size_t pos_ = 0;               // EchoPos
};
