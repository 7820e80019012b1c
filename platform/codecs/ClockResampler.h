#pragma once
// Interleaved 16-bit audio resampled to its own nominal rate, stretched or shrunk by a small
// factor that may change at any time (libswresample's compensation): the step that puts one
// device's audio on another device's clock.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/codecs/FfmpegHandles.h"

namespace platform {

class ClockResampler {
 public:
  // `channels` 1 or 2.
  ClockResampler(int32_t rate, int16_t channels);
  ~ClockResampler();
  ClockResampler(const ClockResampler&) = delete;
  ClockResampler& operator=(const ClockResampler&) = delete;
  ClockResampler(ClockResampler&&) noexcept;
  ClockResampler& operator=(ClockResampler&&) noexcept;

  // Loads FFmpeg if needed and sets the resampler up; false with the failing call's detail.
  bool Open();
  // From now on (1 + correction) output frames per input frame; |correction| below 1 %.
  // False with the detail when the resampler refuses it (the previous factor stays).
  bool SetCorrection(double correction);
  double Correction() const { return correction_; }
  // Resamples `in` (whole frames; a trailing part of a frame is ignored) and appends what comes
  // out to `out`. False with the detail; `out` is then as it was.
  bool Convert(std::span<const int16_t> in, std::vector<int16_t>& out);
  // Input frames taken but not given out yet (the filter's reach, and what did not fit).
  int64_t Held() const;

 private:
  int32_t rate_;
  int16_t channels_;
  double correction_ = 0;
  FfmpegPtr<SwrContext> resampler_;
};

}  // namespace platform
