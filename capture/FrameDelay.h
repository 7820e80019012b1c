#pragma once
// A stream of interleaved 16-bit blocks delayed by a fixed number of frames, in place: the first
// source of a two-source take waits as long as the second's audio is held back for (the
// DriftCorrector's hold), so that the two line up.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class FrameDelay {
 public:
  // `channels` >= 1; `frames` of silence come out first.
  FrameDelay(int16_t channels, int32_t frames);

  // Replaces `block` with the samples `frames` frames earlier in the stream.
  void Process(std::span<int16_t> block);
  int32_t Frames() const { return frames_; }

 private:
  int32_t frames_;
  std::vector<int16_t> ring_;  // the last frames * channels samples, oldest at next_
  size_t next_ = 0;
};
