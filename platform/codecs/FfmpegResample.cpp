/*
 * Moves samples through the resampler into the codec's FIFO by way of one reusable frame, sized
 * from the resampler's own upper bound; the first call that fails is returned by name and code.
 */
#include "platform/codecs/FfmpegResample.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <cerrno>

namespace platform {

FfmpegStep ResampleInto(SwrContext* resampler, AVFrame& scratch, const AVCodecContext& codec, AVAudioFifo* fifo,
                        const uint8_t* data, int frames) {
  const int capacity = swr_get_out_samples(resampler, frames);
  if (capacity < 0) return {"swr_get_out_samples", capacity};
  if (capacity == 0) return {};
  // av_frame_unref also clears the format and layout, so both are set again before
  // av_frame_get_buffer, which needs them.
  if (scratch.nb_samples < capacity) {
    av_frame_unref(&scratch);
    scratch.format = codec.sample_fmt;
    scratch.nb_samples = capacity;
    if (const int copied = av_channel_layout_copy(&scratch.ch_layout, &codec.ch_layout); copied < 0)
      return {"av_channel_layout_copy", copied};
    if (const int made = av_frame_get_buffer(&scratch, 0); made < 0) return {"av_frame_get_buffer", made};
  }
  const uint8_t* in[1] = {data};
  // A null input array tells swr_convert to give out what it still holds.
  const int got = swr_convert(resampler, scratch.data, capacity, data != nullptr ? in : nullptr, frames);
  if (got < 0) return {"swr_convert", got};
  if (got == 0) return {};
  const int written = av_audio_fifo_write(fifo, reinterpret_cast<void**>(scratch.data), got);
  // A short write carries no error code, so ENOMEM stands in.
  if (written != got) return {"av_audio_fifo_write", written < 0 ? written : AVERROR(ENOMEM)};
  return {};
}

}  // namespace platform
