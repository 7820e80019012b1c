#include "platform/codecs/ContainerMuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <limits>
#include <mutex>

#include "platform/codecs/FfmpegError.h"
#include "platform/codecs/FfmpegResample.h"
#include "platform/codecs/FlacStreamInfo.h"
#include "platform/codecs/WriterIo.h"
#include "platform/system/ErrorDetail.h"

namespace platform {


namespace {

constexpr int kOpusRate = 48000;
// libvorbis' long blocks are 2048 samples at low rates: below this rate a block would hold more
// than a quarter second, and nothing reaches the file for many seconds. Such input is encoded at
// this rate.
constexpr int kLeastVorbisRate = 8000;
// FLAC's encoder aims at frames of about a tenth of a second, but makes none under 192 samples:
// below this rate, frames of a tenth of a second (FLAC's least, 16 samples, at least).
constexpr int kLeastFlacRate = 1920;
constexpr int kLeastFlacFrame = 16;

int CodecRateFor(const MuxerSettings& settings) {
  switch (settings.codec) {
    case ContainerCodec::Opus: return kOpusRate;
    case ContainerCodec::Vorbis: return std::max(settings.rate, kLeastVorbisRate);
    case ContainerCodec::Flac: return settings.rate;
  }
  return settings.rate;
}

// Records a failed FFmpeg call; false for the caller to pass on.
bool Failed(const char* call, int err) {
  RecordFfmpegFailure(call, err);
  return false;
}

const char* EncoderName(ContainerCodec codec) {
  switch (codec) {
    case ContainerCodec::Flac: return "flac";
    case ContainerCodec::Opus: return "libopus";
    case ContainerCodec::Vorbis: return "libvorbis";
  }
  return "";
}

AVSampleFormat PickSampleFormat(const AVCodec* codec) {
  if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) return *f;
  return codec->sample_fmts[0];
}

}  // namespace

ContainerMuxer::~ContainerMuxer() = default;

std::unique_ptr<ContainerMuxer> ContainerMuxer::Open(const MuxerSettings& settings, FileWriter& writer) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
  if (settings.rate < 1 || settings.channels < 1 || settings.channels > 2) {
    Failed("avcodec_open2", AVERROR(EINVAL));
    return nullptr;
  }
  std::unique_ptr<ContainerMuxer> m(new ContainerMuxer());
  m->channels_ = settings.channels;
  m->inputRate_ = settings.rate;
  if (!m->OpenCodec(settings) || !m->OpenResampler(settings) || !m->OpenFormat(settings, writer)) return nullptr;
  return m;
}

bool ContainerMuxer::OpenCodec(const MuxerSettings& settings) {
  const AVCodec* codec = avcodec_find_encoder_by_name(EncoderName(settings.codec));
  if (codec == nullptr) return Failed("avcodec_find_encoder_by_name", AVERROR_ENCODER_NOT_FOUND);
  codec_.reset(avcodec_alloc_context3(codec));
  if (!codec_) return Failed("avcodec_alloc_context3", AVERROR(ENOMEM));
  AVCodecContext* ctx = codec_.get();
  ctx->sample_rate = CodecRateFor(settings);
  av_channel_layout_default(&ctx->ch_layout, settings.channels);
  ctx->sample_fmt = PickSampleFormat(codec);
  ctx->time_base = AVRational{1, ctx->sample_rate};
  // The Ogg muxer takes the codec's headers from its extradata.
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  switch (settings.codec) {
    case ContainerCodec::Flac:
      ctx->compression_level = settings.setting;
      if (settings.rate < kLeastFlacRate) ctx->frame_size = std::max(settings.rate / 10, kLeastFlacFrame);
      break;
    case ContainerCodec::Opus: ctx->bit_rate = static_cast<int64_t>(settings.setting) * 1000; break;
    case ContainerCodec::Vorbis:
      ctx->flags |= AV_CODEC_FLAG_QSCALE;
      ctx->global_quality = settings.setting * FF_QP2LAMBDA;
      break;
  }
  const int opened = avcodec_open2(ctx, codec, nullptr);
  if (opened < 0) return Failed("avcodec_open2", opened);
  frameSize_ = ctx->frame_size > 0 ? ctx->frame_size : 4096;
  smallLastFrame_ = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;

  fifo_.reset(av_audio_fifo_alloc(ctx->sample_fmt, settings.channels, frameSize_ * 2));
  frame_.reset(av_frame_alloc());
  resampled_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!fifo_ || !frame_ || !resampled_ || !packet_) return Failed("av_frame_alloc", AVERROR(ENOMEM));
  AVFrame* frame = frame_.get();
  frame->format = ctx->sample_fmt;
  frame->sample_rate = ctx->sample_rate;
  frame->nb_samples = frameSize_;
  int made = av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
  if (made >= 0) made = av_frame_get_buffer(frame, 0);
  if (made < 0) return Failed("av_frame_get_buffer", made);
  return true;
}

bool ContainerMuxer::OpenResampler(const MuxerSettings& settings) {
  AVCodecContext* ctx = codec_.get();
  if (ctx->sample_fmt == AV_SAMPLE_FMT_S16 && ctx->sample_rate == settings.rate) return true;
  AVChannelLayout in{};
  av_channel_layout_default(&in, settings.channels);
  SwrContext* swr = nullptr;
  int made = swr_alloc_set_opts2(&swr, &ctx->ch_layout, ctx->sample_fmt, ctx->sample_rate, &in, AV_SAMPLE_FMT_S16,
                                 settings.rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  resampler_.reset(swr);
  if (made < 0) return Failed("swr_alloc_set_opts2", made);
  made = swr_init(swr);
  if (made < 0) return Failed("swr_init", made);
  return true;
}

bool ContainerMuxer::OpenFormat(const MuxerSettings& settings, FileWriter& writer) {
  const char* name = settings.codec == ContainerCodec::Flac ? "flac" : "ogg";
  AVFormatContext* fmt = nullptr;
  int made = avformat_alloc_output_context2(&fmt, nullptr, name, nullptr);
  format_.reset(fmt);
  if (made < 0 || fmt == nullptr) return Failed("avformat_alloc_output_context2", made < 0 ? made : AVERROR_MUXER_NOT_FOUND);
  pages_ = settings.codec != ContainerCodec::Flac;

  AVStream* stream = avformat_new_stream(fmt, nullptr);
  if (stream == nullptr) return Failed("avformat_new_stream", AVERROR(ENOMEM));
  made = avcodec_parameters_from_context(stream->codecpar, codec_.get());
  if (made < 0) return Failed("avcodec_parameters_from_context", made);
  stream->time_base = codec_->time_base;
  // Ogg makes its comment headers from the stream's tags when it starts; FLAC writes the file's
  // tags with its header, after libavformat has put its own name in as the encoder.
  auto setTags = [&settings](AVDictionary** tags) {
    for (const auto& [key, value] : settings.tags) {
      const int set = av_dict_set(tags, key.c_str(), value.c_str(), 0);
      if (set < 0) return Failed("av_dict_set", set);
    }
    return true;
  };
  if (pages_ && !setTags(&stream->metadata)) return false;

  io_ = WriterIo::Open(writer);
  if (!io_) return Failed("avio_alloc_context", AVERROR(ENOMEM));
  fmt->pb = io_->Context();
  made = avformat_init_output(fmt, nullptr);
  if (made < 0) return Failed("avformat_init_output", made);
  if (!pages_ && !setTags(&fmt->metadata)) return false;
  made = avformat_write_header(fmt, nullptr);
  if (made < 0) return Failed("avformat_write_header", made);
  if (!io_->Flush(0)) return Failed("avformat_write_header", AVERROR(EIO));
  return true;
}

int ContainerMuxer::CodecRate() const { return codec_->sample_rate; }

int64_t ContainerMuxer::LastWholeUnitWithin(int64_t size) const { return io_->LastUnitWithin(size).end; }

int64_t ContainerMuxer::FramesWithin(int64_t size) const {
  const int64_t samples = std::max<int64_t>(0, io_->LastUnitWithin(size).samples);
  return samples * inputRate_ / codec_->sample_rate;
}

std::optional<ContainerMuxer::HeaderPatch> ContainerMuxer::LengthFor(int64_t size) const {
  if (pages_) return std::nullopt;
  const int64_t samples = std::max<int64_t>(0, io_->LastUnitWithin(size).samples);
  std::vector<uint8_t> info = FlacStreamInfo::WithTotalSamples(
      std::span<const uint8_t>(codec_->extradata, static_cast<size_t>(std::max(0, codec_->extradata_size))),
      static_cast<uint64_t>(samples));
  if (info.empty()) return std::nullopt;
  return HeaderPatch{FlacStreamInfo::kOffset, std::move(info)};
}

// Written after the frames it counts, through the same queue: a file cut off anywhere states no
// more than it holds, and at most a second less.
bool ContainerMuxer::StateLengthIfDue() {
  if (pages_ || packetEnd_ - statedEnd_ < codec_->sample_rate) return true;
  const std::optional<HeaderPatch> patch = LengthFor(std::numeric_limits<int64_t>::max());
  if (!patch) return true;
  statedEnd_ = packetEnd_;
  return io_->Patch(patch->offset, patch->bytes) || Failed("write", AVERROR(EIO));
}

bool ContainerMuxer::Queue(const int16_t* samples, int frames) {
  if (!resampler_) {
    if (frames == 0) return true;
    void* planes[1] = {const_cast<int16_t*>(samples)};
    const int written = av_audio_fifo_write(fifo_.get(), planes, frames);
    return written == frames || Failed("av_audio_fifo_write", written < 0 ? written : AVERROR(ENOMEM));
  }
  // Null samples drain what the resampler holds.
  const FfmpegStep step = ResampleInto(resampler_.get(), *resampled_, *codec_, fifo_.get(),
                                       reinterpret_cast<const uint8_t*>(samples), frames);
  return step || Failed(step.call, step.code);
}

bool ContainerMuxer::SendFrame(const AVFrame* frame) {
  int sent = avcodec_send_frame(codec_.get(), frame);
  if (sent < 0) return Failed("avcodec_send_frame", sent);
  AVStream* stream = format_->streams[0];
  for (;;) {
    const int got = avcodec_receive_packet(codec_.get(), packet_.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return Failed("avcodec_receive_packet", got);
    packet_->stream_index = 0;
    const int64_t end = packet_->pts + packet_->duration;  // in the codec's samples
    av_packet_rescale_ts(packet_.get(), codec_->time_base, stream->time_base);
    const int written = av_write_frame(format_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (written < 0) return Failed("av_write_frame", written);
    packetEnd_ = std::max(packetEnd_, end);
  }
}

// The resampler holds the last input back for its filter (at 7 Hz into Opus, seconds of it; at
// 1 Hz, all of a short take), and its own drain leaves part of that inside: silence after the
// input, as much as it takes, pushes all of it out, and the stream ends where the input ends.
bool ContainerMuxer::DrainResampler() {
  endPts_ = (inputFrames_ * codec_->sample_rate + inputRate_ / 2) / inputRate_;
  const auto resampled = [this] { return nextPts_ + av_audio_fifo_size(fifo_.get()); };
  for (int round = 0; round < 8 && resampled() < endPts_; ++round) {
    const int64_t held = std::max<int64_t>(swr_get_delay(resampler_.get(), inputRate_), 1);
    const std::vector<int16_t> silence(static_cast<size_t>((held + 1) * channels_), 0);
    if (!Queue(silence.data(), static_cast<int>(held + 1))) return false;
  }
  return Queue(nullptr, 0);
}

bool ContainerMuxer::EncodeQueued(bool final) {
  AVFrame* frame = frame_.get();
  for (;;) {
    int available = av_audio_fifo_size(fifo_.get());
    if (endPts_ >= 0) available = static_cast<int>(std::clamp<int64_t>(endPts_ - nextPts_, 0, available));
    if (available == 0 || (available < frameSize_ && !final)) return true;
    const int made = av_frame_make_writable(frame);
    if (made < 0) return Failed("av_frame_make_writable", made);
    const int take = std::min(available, frameSize_);
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), take) != take)
      return Failed("av_audio_fifo_read", AVERROR(EIO));
    frame->nb_samples = take;
    if (take < frameSize_ && !smallLastFrame_) {
      av_samples_set_silence(frame->data, take, frameSize_ - take, channels_, static_cast<AVSampleFormat>(frame->format));
      frame->nb_samples = frameSize_;
    }
    frame->pts = nextPts_;
    nextPts_ += frame->nb_samples;
    if (!SendFrame(frame)) return false;
    frame->nb_samples = frameSize_;
  }
}

// An Ogg page is written only once the next one has begun, up to two seconds late; pushing the
// pages out every half second keeps what a crash can take (with the writer's gathering and the
// codec's delay) under a second.
bool ContainerMuxer::FlushPagesIfDue() {
  if (!pages_ || nextPts_ - flushedAt_ < codec_->sample_rate / 2) return true;
  flushedAt_ = nextPts_;
  const int flushed = av_write_frame(format_.get(), nullptr);
  if (flushed < 0) return Failed("av_write_frame", flushed);
  pagedEnd_ = packetEnd_;
  return true;
}

bool ContainerMuxer::Encode(std::span<const int16_t> samples) {
  if (finished_) return Failed("av_write_frame", AVERROR_EOF);
  const int frames = static_cast<int>(samples.size() / static_cast<size_t>(channels_));
  if (frames == 0) return true;  // no samples would drain the resampler
  inputFrames_ += frames;
  if (!Queue(samples.data(), frames) || !EncodeQueued(false) || !FlushPagesIfDue()) return false;
  if (!io_->Flush(WholeSamples())) return Failed("write", AVERROR(EIO));
  return StateLengthIfDue();
}

bool ContainerMuxer::Finish() {
  if (finished_) return true;
  finished_ = true;
  if (resampler_ && !DrainResampler()) return false;
  if (!EncodeQueued(true) || !SendFrame(nullptr)) return false;
  const int written = av_write_trailer(format_.get());
  if (written < 0) return Failed("av_write_trailer", written);
  pagedEnd_ = packetEnd_;
  return io_->Flush(packetEnd_) || Failed("write", AVERROR(EIO));
}

}  // namespace platform
