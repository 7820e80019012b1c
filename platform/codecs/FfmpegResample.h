#pragma once
// The step the codec converter and the muxer share: 16-bit input through a resampler into the
// FIFO a codec's frames are cut from.
#include <cstdint>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct SwrContext;

namespace platform {

// What failed: FFmpeg's call and its code (0 when all went well).
struct FfmpegStep {
  const char* call = nullptr;
  int code = 0;
  explicit operator bool() const { return code >= 0; }
};

// Resamples `frames` frames at `data` (null: what the resampler still holds) into `fifo`, through
// `scratch`, a frame in the codec's format that grows as needed.
FfmpegStep ResampleInto(SwrContext* resampler, AVFrame& scratch, const AVCodecContext& codec, AVAudioFifo* fifo,
                        const uint8_t* data, int frames);

}  // namespace platform
