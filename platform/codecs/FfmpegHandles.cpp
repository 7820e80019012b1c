/*
 * Each overload passes its object to FFmpeg's matching free call; those that want a pointer to the
 * pointer get the address of the by-value parameter, so FFmpeg nulls that local copy and not the
 * unique_ptr's own.
 */
#include "platform/codecs/FfmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace platform {

void FfmpegFree::operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
void FfmpegFree::operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
void FfmpegFree::operator()(AVFormatContext* format) const { avformat_free_context(format); }
void FfmpegFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void FfmpegFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void FfmpegFree::operator()(SwrContext* resampler) const { swr_free(&resampler); }

}  // namespace platform
