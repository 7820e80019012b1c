#include "capture/SourcePair.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

// Stand-in until the clock correction lands: a plain queue.
class DriftCorrector {
 public:
  DriftCorrector(int32_t, int16_t channels) : channels_(channels) {}
  bool Open() { return true; }
  void Push(std::span<const int16_t> block) {
    // Frames of a time already handed out as silence are late: dropped, so what follows stays on time.
    const size_t late = std::min(owed_ * size_t(channels_), block.size());
    owed_ -= late / size_t(channels_);
    queue_.insert(queue_.end(), block.begin() + static_cast<std::ptrdiff_t>(late), block.end());
  }
  size_t Pull(std::span<int16_t> out) {
    const size_t n = std::min(out.size(), queue_.size()) / size_t(channels_) * size_t(channels_);
    owed_ += (out.size() - n) / size_t(channels_);
    std::copy_n(queue_.begin(), n, out.begin());
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), int16_t(0));
    return n / size_t(channels_);
  }
  size_t Queued() const { return queue_.size() / size_t(channels_); }
  double Correction() const { return 0.0; }

 private:
  int16_t channels_;
  std::deque<int16_t> queue_;
  size_t owed_ = 0;
};

namespace {

int16_t Saturate(float v, uint64_t& saturated) {
  if (v > 32767.0f) {
    ++saturated;
    return 32767;
  }
  if (v < -32768.0f) {
    ++saturated;
    return -32768;
  }
  return static_cast<int16_t>(std::lrint(v));
}

}  // namespace

SourcePair::SourcePair() = default;
SourcePair::~SourcePair() = default;

bool SourcePair::Start(int32_t rate, int16_t channels, SourceLayout layout, double gain1, double gain2) {
  held_.clear();
  early_.clear();
  skips_.clear();
  firstIn_ = firstLost_ = secondIn_ = emitted_ = missing_ = saturated_ = 0;
  firstStarted_ = secondStarted_ = aligned_ = lost_ = false;
  rate_ = std::max(1, rate);
  channels_ = std::max<int16_t>(1, channels);
  layout_ = layout;
  gain1_ = static_cast<float>(gain1);
  gain2_ = static_cast<float>(gain2);
  corrector_ = std::make_unique<DriftCorrector>(rate_, channels_);
  return corrector_->Open();
}

int64_t SourcePair::StartUsec(size_t frames, int32_t rate, Clock::time_point arrival, int64_t latencyUsec) {
  const int64_t at = std::chrono::duration_cast<std::chrono::microseconds>(arrival.time_since_epoch()).count();
  return at - std::max<int64_t>(latencyUsec, 0) - static_cast<int64_t>(frames) * 1000000 / rate;
}

int64_t SourcePair::StartEstimate(uint64_t framesBefore, size_t frames, Clock::time_point arrival,
                                  int64_t latencyUsec) const {
  return StartUsec(static_cast<size_t>(framesBefore) + frames, rate_, arrival, latencyUsec);
}

void SourcePair::First(std::span<const int16_t> block, Clock::time_point arrival, int64_t latencyUsec) {
  const size_t frames = block.size() / static_cast<size_t>(channels_);
  if (!aligned_ && frames > 0) {
    // A block may arrive late, never early: the earliest start its arrival allows is the best.
    const int64_t start = StartEstimate(firstIn_ + firstLost_, frames, arrival, latencyUsec);
    firstStartUsec_ = firstStarted_ ? std::min(firstStartUsec_, start) : start;
    firstStarted_ = true;
  }
  held_.insert(held_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(frames * channels_));
  firstIn_ += frames;
  if (Settled()) Align();
}

void SourcePair::Second(std::span<const int16_t> block, Clock::time_point arrival, int64_t latencyUsec) {
  if (lost_) return;
  const size_t frames = block.size() / static_cast<size_t>(channels_);
  block = block.first(frames * static_cast<size_t>(channels_));
  if (aligned_) {
    corrector_->Push(block);
    return;
  }
  if (frames > 0) {
    const int64_t start = StartEstimate(secondIn_, frames, arrival, latencyUsec);
    secondStartUsec_ = secondStarted_ ? std::min(secondStartUsec_, start) : start;
    secondStarted_ = true;
  }
  early_.insert(early_.end(), block.begin(), block.end());
  secondIn_ += frames;
  if (Settled()) Align();
}

bool SourcePair::Settled() const {
  const auto settle = static_cast<uint64_t>(int64_t(rate_) * kSettle.count() / 1000);
  return !aligned_ && firstStarted_ && secondStarted_ && firstIn_ >= settle && secondIn_ >= settle;
}

void SourcePair::Align() {
  // The first-source frame at which the second's first frame was captured, against the frame
  // joined next; never more than a second either way (a latency reported wrong).
  const double at = static_cast<double>(secondStartUsec_ - firstStartUsec_) * rate_ / 1e6;
  const double ahead = std::clamp(at - static_cast<double>(emitted_), -double(rate_), double(rate_));
  const auto frames = static_cast<size_t>(std::llround(std::abs(ahead)));
  const size_t samples = frames * static_cast<size_t>(channels_);
  if (ahead > 0) {
    scratch_.assign(samples, 0);
    corrector_->Push(scratch_);
    corrector_->Push(early_);
  } else if (samples < early_.size()) {
    corrector_->Push(std::span<const int16_t>(early_).subspan(samples));
  }
  early_.clear();
  early_.shrink_to_fit();
  aligned_ = true;
}

void SourcePair::FirstGap(uint64_t frames) {
  if (frames == 0) return;
  skips_.push_back({firstIn_, frames});
  firstLost_ += frames;
}

void SourcePair::SecondGap(uint64_t frames) {
  if (lost_ || frames == 0) return;
  // Silence at its place keeps what follows on time.
  scratch_.assign(std::min<uint64_t>(frames, uint64_t(rate_) * 60) * static_cast<size_t>(channels_), 0);
  if (aligned_)
    corrector_->Push(scratch_);
  else {
    early_.insert(early_.end(), scratch_.begin(), scratch_.end());
    secondIn_ += frames;
  }
}

void SourcePair::SecondLost() { lost_ = true; }

uint64_t SourcePair::TakeMissing() { return std::exchange(missing_, 0); }

double SourcePair::Correction() const { return corrector_ ? corrector_->Correction() : 0.0; }

int16_t SourcePair::StreamChannels() const {
  switch (layout_) {
    case SourceLayout::Mix: return channels_;
    case SourceLayout::Split: return 2;
    case SourceLayout::Files: return static_cast<int16_t>(2 * channels_);
  }
  return channels_;
}

void SourcePair::Take(std::vector<int16_t>& out, bool all) {
  // Until the two starts are known, the first waits for the second, up to a while.
  const auto hold = static_cast<size_t>(int64_t(rate_) * (aligned_ ? kHold : kAlignWait).count() / 1000);
  while (Held() > (all ? 0 : hold)) {
    size_t frames = Held() - (all ? 0 : hold);
    // Up to the next gap of the first source: the second's frames of that time go unused.
    if (!skips_.empty()) frames = static_cast<size_t>(std::min<uint64_t>(frames, skips_.front().at - emitted_));
    if (frames > 0) Emit(frames, out);
    while (!skips_.empty() && skips_.front().at == emitted_) {
      if (aligned_ && !lost_) {
        scratch_.assign(std::min<uint64_t>(skips_.front().frames, uint64_t(rate_) * 60) * size_t(channels_), 0);
        corrector_->Pull(scratch_);
      }
      skips_.erase(skips_.begin());
    }
  }
  if (all) early_.clear();
}

void SourcePair::Emit(size_t frames, std::vector<int16_t>& out) {
  const size_t samples = frames * static_cast<size_t>(channels_);
  scratch_.assign(samples, 0);
  size_t real = 0;
  if (aligned_ && !lost_) real = corrector_->Pull(scratch_);
  // What the second could not fill while it runs; the flush at the end is not held against it.
  if (!lost_ && real < frames && Held() > frames) missing_ += frames - real;
  Join(std::span<const int16_t>(held_).first(samples), scratch_, out);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(samples));
  emitted_ += frames;
}

void SourcePair::Join(std::span<const int16_t> first, std::span<const int16_t> second, std::vector<int16_t>& out) {
  const size_t ch = static_cast<size_t>(channels_);
  const size_t frames = first.size() / ch;
  const size_t base = out.size();
  out.resize(base + frames * static_cast<size_t>(StreamChannels()));
  int16_t* o = out.data() + base;
  switch (layout_) {
    case SourceLayout::Mix:
      for (size_t i = 0; i < first.size(); ++i)
        *o++ = Saturate(gain1_ * first[i] + gain2_ * second[i], saturated_);
      break;
    case SourceLayout::Split:
      for (size_t f = 0; f < frames; ++f) {
        float a = 0.0f, b = 0.0f;
        for (size_t c = 0; c < ch; ++c) {
          a += first[f * ch + c];
          b += second[f * ch + c];
        }
        *o++ = Saturate(gain1_ * a / float(ch), saturated_);
        *o++ = Saturate(gain2_ * b / float(ch), saturated_);
      }
      break;
    case SourceLayout::Files:
      for (size_t f = 0; f < frames; ++f) {
        for (size_t c = 0; c < ch; ++c) *o++ = Saturate(gain1_ * first[f * ch + c], saturated_);
        for (size_t c = 0; c < ch; ++c) *o++ = Saturate(gain2_ * second[f * ch + c], saturated_);
      }
      break;
  }
}
