#include "platform/codecs/AcmCodecConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>

#include "platform/codecs/FfmpegError.h"
#include "platform/codecs/FfmpegResample.h"
#include "platform/system/ErrorDetail.h"

namespace platform {


namespace {

constexpr int kVariableChunk = 4096;  // samples per call for codecs that take any count

AVSampleFormat PickSampleFormat(const AVCodec* codec) {
  if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_S16;
  for (AVSampleFormat wanted : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P})
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == wanted) return wanted;
  return codec->sample_fmts[0];
}

// Fewer output channels than input ones are the mean of the inputs ((L+R)/2 for stereo to
// mono), one input channel goes to every output unchanged, whatever the output's sample type.
// Without this the resampler mixes at -3 dB and scales only integer outputs back down, so that
// float output came out 3 dB louder than the others.
bool SetChannelMatrix(SwrContext* swr, int inChannels, int outChannels) {
  if (inChannels == outChannels || (outChannels != 1 && inChannels != 1)) return true;
  std::vector<double> matrix(static_cast<size_t>(inChannels * outChannels));
  for (int out = 0; out < outChannels; ++out)
    for (int in = 0; in < inChannels; ++in)
      matrix[static_cast<size_t>(out * inChannels + in)] = outChannels == 1 ? 1.0 / inChannels : 1.0;
  return swr_set_matrix(swr, matrix.data(), inChannels) >= 0;
}

// Records why the codec could not open, in FFmpeg's words, for the message the user gets.
std::nullptr_t Refuse(const char* call, int code, std::string text = {}) {
  RecordFfmpegFailure(call, code, std::move(text));
  return nullptr;
}

}  // namespace

AcmCodecConverter::~AcmCodecConverter() = default;

std::unique_ptr<AcmCodecConverter> AcmCodecConverter::Open(const WAVEFORMATEX& input, const AcmTarget& target) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });

  const AVCodec* codec = avcodec_find_encoder_by_name(target.encoder);
  if (codec == nullptr)
    return Refuse("avcodec_find_encoder_by_name", AVERROR_ENCODER_NOT_FOUND,
                  std::string("no encoder \"") + target.encoder + "\" (FFmpeg's libraries missing?)");
  std::unique_ptr<AcmCodecConverter> c(new AcmCodecConverter());
  c->target_ = target;
  c->inRate_ = static_cast<int>(input.nSamplesPerSec);
  c->inFrameBytes_ = input.nBlockAlign;
  c->codec_.reset(avcodec_alloc_context3(codec));
  if (!c->codec_) return Refuse("avcodec_alloc_context3", AVERROR(ENOMEM));
  AVCodecContext* ctx = c->codec_.get();
  ctx->sample_rate = target.rate;
  av_channel_layout_default(&ctx->ch_layout, target.channels);
  ctx->sample_fmt = PickSampleFormat(codec);
  if (target.bitRate > 0) ctx->bit_rate = target.bitRate;
  AVDictionary* options = nullptr;
  if (target.formatTag == WAVE_FORMAT_IMA_ADPCM || target.formatTag == WAVE_FORMAT_ADPCM)
    av_dict_set_int(&options, "block_size", target.blockAlign, 0);
  const int opened = avcodec_open2(ctx, codec, &options);
  av_dict_free(&options);
  if (opened < 0) return Refuse("avcodec_open2", opened);
  // The encoder must make exactly the blocks the record describes.
  if (target.samplesPerBlock > 0 && ctx->frame_size != target.samplesPerBlock)
    return Refuse("avcodec_open2", AVERROR(EINVAL),
                  "frames of " + std::to_string(ctx->frame_size) + " samples, not " +
                      std::to_string(target.samplesPerBlock));
  if (target.samplesPerBlock > 0 && target.blockAlign > 1 && ctx->block_align != 0 &&
      ctx->block_align != target.blockAlign)
    return Refuse("avcodec_open2", AVERROR(EINVAL),
                  "blocks of " + std::to_string(ctx->block_align) + " bytes, not " +
                      std::to_string(target.blockAlign));
  const bool variable = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || ctx->frame_size == 0;
  c->frameSize_ = variable ? 0 : ctx->frame_size;
  c->smallLastFrame_ = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
  // An encoder that holds samples back without giving them out at the end (MPEG Layer-2) needs
  // that much silence after the input, or the input's last samples never reach a frame.
  if ((codec->capabilities & AV_CODEC_CAP_DELAY) == 0) c->unflushedDelay_ = std::max(ctx->initial_padding, 0);

  // Input the encoder takes as it is needs no resampler.
  if (ctx->sample_fmt == AV_SAMPLE_FMT_S16 && target.rate == c->inRate_ && target.channels == input.nChannels) {
    c->passThrough_ = true;
  } else {
    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, input.nChannels);
    SwrContext* swr = nullptr;
    const int made = swr_alloc_set_opts2(&swr, &ctx->ch_layout, ctx->sample_fmt, target.rate, &inLayout,
                                         AV_SAMPLE_FMT_S16, c->inRate_, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    c->resampler_.reset(swr);
    if (made < 0) return Refuse("swr_alloc_set_opts2", made);
    if (!SetChannelMatrix(swr, input.nChannels, target.channels)) return Refuse("swr_set_matrix", AVERROR(EINVAL));
    if (const int ready = swr_init(swr); ready < 0) return Refuse("swr_init", ready);
  }

  c->fifo_.reset(av_audio_fifo_alloc(ctx->sample_fmt, target.channels, kVariableChunk));
  c->frame_.reset(av_frame_alloc());
  c->resampled_.reset(av_frame_alloc());
  c->packet_.reset(av_packet_alloc());
  if (!c->fifo_ || !c->frame_ || !c->resampled_ || !c->packet_) return Refuse("av_frame_alloc", AVERROR(ENOMEM));
  AVFrame* frame = c->frame_.get();
  frame->format = ctx->sample_fmt;
  frame->sample_rate = target.rate;
  frame->nb_samples = c->frameSize_ > 0 ? c->frameSize_ : kVariableChunk;
  if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0)
    return Refuse("av_frame_get_buffer", AVERROR(ENOMEM));
  return c;
}

size_t AcmCodecConverter::MaxOutput(size_t inputBytes) const {
  const int64_t inFrames = static_cast<int64_t>(inputBytes / static_cast<size_t>(inFrameBytes_)) + 1;
  // Resampler delay and the samples still waiting for a whole block.
  const int64_t outSamples = inFrames * target_.rate / inRate_ + 1 + 512 + std::max(frameSize_, 1);
  if (frameSize_ == 0) return static_cast<size_t>(outSamples * std::max(target_.blockAlign, 1));
  const int64_t blocks = outSamples / frameSize_ + 2;
  if (target_.bitRate == 0) return static_cast<size_t>(blocks * target_.blockAlign);
  // MPEG frames: nominal size plus padding, and the frames the encoder's delay holds back.
  const int64_t frameBytes = frameSize_ / 8 * target_.bitRate / target_.rate + 1;
  return static_cast<size_t>((blocks + 4) * frameBytes + 4096);
}

bool AcmCodecConverter::Resample(const uint8_t* data, int frames) {
  if (passThrough_) {
    void* planes[1] = {const_cast<uint8_t*>(data)};
    return data == nullptr || av_audio_fifo_write(fifo_.get(), planes, frames) == frames;
  }
  return static_cast<bool>(ResampleInto(resampler_.get(), *resampled_, *codec_, fifo_.get(), data, frames));
}

bool AcmCodecConverter::AppendSilence(int samples) {
  AVFrame* frame = frame_.get();
  while (samples > 0) {
    if (av_frame_make_writable(frame) < 0) return false;
    const int take = std::min(samples, frame->nb_samples);
    av_samples_set_silence(frame->data, 0, take, target_.channels, static_cast<AVSampleFormat>(frame->format));
    if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(frame->data), take) != take) return false;
    samples -= take;
  }
  return true;
}

bool AcmCodecConverter::SendFrame(AVFrame* frame, AcmOutput& out) {
  if (avcodec_send_frame(codec_.get(), frame) < 0) return false;
  for (;;) {
    const int r = avcodec_receive_packet(codec_.get(), packet_.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    out.Append(packet_->data, static_cast<size_t>(packet_->size));
    av_packet_unref(packet_.get());
  }
}

bool AcmCodecConverter::EncodeFifo(bool final, AcmOutput& out) {
  AVFrame* frame = frame_.get();
  const int block = frameSize_ > 0 ? frameSize_ : kVariableChunk;
  for (;;) {
    const int available = av_audio_fifo_size(fifo_.get());
    if (available == 0 || (available < block && !final && frameSize_ > 0)) return true;
    if (av_frame_make_writable(frame) < 0) return false;
    const int take = std::min(available, block);
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), take) != take) return false;
    frame->nb_samples = take;
    if (frameSize_ > 0 && take < frameSize_ && !smallLastFrame_) {
      // The last block is filled up with silence.
      av_samples_set_silence(frame->data, take, frameSize_ - take, target_.channels,
                             static_cast<AVSampleFormat>(frame->format));
      frame->nb_samples = frameSize_;
    }
    frame->pts = nextPts_;
    nextPts_ += frame->nb_samples;
    if (!SendFrame(frame, out)) return false;
  }
}

bool AcmCodecConverter::Convert(std::span<const uint8_t> in, bool end, AcmOutput& out, size_t& used) {
  used = 0;
  if (ended_) return in.empty();
  size_t at = 0;
  if (!partial_.empty()) {
    const size_t fill = std::min(in.size(), static_cast<size_t>(inFrameBytes_) - partial_.size());
    partial_.insert(partial_.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(fill));
    at = fill;
    if (partial_.size() == static_cast<size_t>(inFrameBytes_)) {
      if (!Resample(partial_.data(), 1)) return false;
      partial_.clear();
    }
  }
  const size_t frames = (in.size() - at) / static_cast<size_t>(inFrameBytes_);
  if (frames > 0 && !Resample(in.data() + at, static_cast<int>(frames))) return false;
  at += frames * static_cast<size_t>(inFrameBytes_);
  partial_.insert(partial_.end(), in.begin() + static_cast<std::ptrdiff_t>(at), in.end());
  used = in.size();
  if (!EncodeFifo(false, out)) return false;
  if (!end) return true;

  // End of stream: what the resampler holds, the last short block, what the encoder holds.
  ended_ = true;
  partial_.clear();  // less than one sample frame cannot be encoded
  if (!Resample(nullptr, 0) || !AppendSilence(unflushedDelay_) || !EncodeFifo(true, out)) return false;
  return SendFrame(nullptr, out);
}

}  // namespace platform
