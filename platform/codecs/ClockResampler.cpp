#include "platform/codecs/ClockResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/codecs/FfmpegError.h"
#include "platform/system/ErrorDetail.h"

namespace platform {
namespace {

// Output frames over which a correction is spread; set again long before it runs out. Large, so
// that the factor is fine-grained (the resampler itself steps in about 1e-6).
constexpr int kDistance = 1 << 24;
constexpr double kMaxCorrection = 0.01;
constexpr int kPiece = 1 << 20;  // frames per call into the resampler
constexpr int kFilterSize = 16;

bool Refuse(const char* call, int code, std::string text = {}) {
  RecordFfmpegFailure(call, code, std::move(text));
  return false;
}

}  // namespace

ClockResampler::ClockResampler(int32_t rate, int16_t channels) : rate_(rate), channels_(channels) {}

ClockResampler::~ClockResampler() = default;
ClockResampler::ClockResampler(ClockResampler&&) noexcept = default;
ClockResampler& ClockResampler::operator=(ClockResampler&&) noexcept = default;

bool ClockResampler::Open() {
  if (rate_ <= 0 || (channels_ != 1 && channels_ != 2))
    return Refuse("swr_alloc_set_opts2", AVERROR(EINVAL),
                  "unsupported format: " + std::to_string(rate_) + " Hz, " + std::to_string(channels_) + " channels");
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels_);
  SwrContext* swr = nullptr;
  const int made =
      swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, rate_, &layout, AV_SAMPLE_FMT_S16, rate_, 0, nullptr);
  av_channel_layout_uninit(&layout);
  resampler_.reset(swr);
  if (made < 0) return Refuse("swr_alloc_set_opts2", made);
  // Rates a few tenths of a percent apart: half the default filter keeps the audio clean there
  // and halves the cost, which a second source pays on every block.
  if (const int set = av_opt_set_int(swr, "filter_size", kFilterSize, 0); set < 0)
    return Refuse("av_opt_set_int", set);
  if (const int ready = swr_init(swr); ready < 0) return Refuse("swr_init", ready);
  // Equal rates pass straight through until the first compensation, which then switches the
  // filter on and rebuilds it: do that now, before audio passes, not in the middle of a take.
  if (const int on = swr_set_compensation(swr, 1, kDistance); on < 0) return Refuse("swr_set_compensation", on);
  if (const int off = swr_set_compensation(swr, 0, 0); off < 0) return Refuse("swr_set_compensation", off);
  correction_ = 0;
  return true;
}

bool ClockResampler::SetCorrection(double correction) {
  if (!resampler_) return Refuse("swr_set_compensation", AVERROR(EINVAL), "resampler not open");
  if (!(std::abs(correction) < kMaxCorrection))
    return Refuse("swr_set_compensation", AVERROR(EINVAL), "correction out of range: " + std::to_string(correction));
  // The resampler steps through its input by 1 - delta / distance per output frame.
  const double step = 1.0 - 1.0 / (1.0 + correction);
  const int delta = static_cast<int>(std::lround(step * kDistance));
  if (const int set = swr_set_compensation(resampler_.get(), delta, kDistance); set < 0)
    return Refuse("swr_set_compensation", set);
  correction_ = correction;
  return true;
}

bool ClockResampler::Convert(std::span<const int16_t> in, std::vector<int16_t>& out) {
  if (!resampler_) return Refuse("swr_convert", AVERROR(EINVAL), "resampler not open");
  const size_t ch = static_cast<size_t>(channels_);
  const size_t before = out.size();
  // In pieces that FFmpeg's int counts hold.
  for (size_t at = 0; at + ch <= in.size(); at += static_cast<size_t>(kPiece) * ch) {
    const int frames = static_cast<int>(std::min<size_t>((in.size() - at) / ch, kPiece));
    const int capacity = swr_get_out_samples(resampler_.get(), frames);
    if (capacity < 0) {
      out.resize(before);
      return Refuse("swr_get_out_samples", capacity);
    }
    const size_t end = out.size();
    out.resize(end + static_cast<size_t>(capacity) * ch);
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data() + end)};
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(in.data() + at)};
    const int got = swr_convert(resampler_.get(), dst, capacity, src, frames);
    if (got < 0) {
      out.resize(before);
      return Refuse("swr_convert", got);
    }
    out.resize(end + static_cast<size_t>(got) * ch);
  }
  return true;
}

int64_t ClockResampler::Held() const {
  return resampler_ ? swr_get_delay(resampler_.get(), rate_) : 0;
}

}  // namespace platform
