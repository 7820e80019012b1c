#pragma once
// Owners of FFmpeg's objects: each is freed with FFmpeg's own call for it.
#include <memory>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace platform {

struct FfmpegFree {
  void operator()(AVAudioFifo* fifo) const;
  void operator()(AVCodecContext* codec) const;
  void operator()(AVFormatContext* format) const;
  void operator()(AVFrame* frame) const;
  void operator()(AVPacket* packet) const;
  void operator()(SwrContext* resampler) const;
};

template <typename T>
using FfmpegPtr = std::unique_ptr<T, FfmpegFree>;

}  // namespace platform
