#include "capture/SourcePair.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "capture/DriftCorrector.h"

namespace {

// Nearest, held at full scale and counted there; by hand, as this runs for every sample.
int16_t Saturate(float v, uint64_t& saturated) {
  if (v >= 32767.0f) {
    saturated += v > 32767.0f;
    return 32767;
  }
  if (v <= -32768.0f) {
    saturated += v < -32768.0f;
    return -32768;
  }
  return static_cast<int16_t>(v < 0.0f ? v - 0.5f : v + 0.5f);
}

int64_t Usec(SourcePair::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

}  // namespace

SourcePair::SourcePair() = default;
SourcePair::~SourcePair() = default;

bool SourcePair::Start(int32_t rate, int16_t channels, SourceLayout layout, double gain1, double gain2,
                       size_t secondBlock) {
  rate_ = std::max(1, rate);
  hold_ = std::max(Frames(kHold), 2 * secondBlock + Frames(kJitter));
  alignWait_ = std::max(Frames(kAlignWait), Frames(kSettle) + 2 * secondBlock);
  channels_ = std::max<int16_t>(1, channels);
  layout_ = layout;
  gain1_ = static_cast<float>(gain1);
  gain2_ = static_cast<float>(gain2);
  held_.clear();
  leadIn_.clear();
  ready_.clear();
  early_.clear();
  skips_.clear();
  leadInUsed_ = 0;
  firstIn_ = firstLost_ = secondIn_ = emitted_ = missing_ = missingSeen_ = saturated_ = 0;
  firstCount_ = secondCount_ = 0;
  alignedAt_ = 0;
  settled_ = false;
  startsApart_.clear();
  firstStart_ = secondStart_ = {};
  aligned_ = lost_ = false;
  firstEnd_ = secondEnd_ = {};
  corrector_ = std::make_unique<DriftCorrector>(rate_, channels_, static_cast<int32_t>(hold_),
                                                std::chrono::duration<double>(kClocksSettle).count());
  return corrector_->Open();
}

void SourcePair::Estimate(StreamStart& start, uint64_t framesBefore, Captured captured) const {
  const int64_t at = Usec(captured.at) - static_cast<int64_t>(framesBefore * 1000000 / uint64_t(rate_));
  if (captured.byDevice) {
    // The device's latest word on when its stream began: its clock only gets better with time.
    start = {at, true, true};
  } else if (!start.byDevice) {
    // Arrivals: the earliest start any block's arrival allows is the best.
    start = {start.known ? std::min(start.usec, at) : at, true, false};
  }
}

// When the last frame of a block captured from `captured` on was captured.
SourcePair::Clock::time_point SourcePair::End(Clock::time_point captured, size_t frames) const {
  return captured + std::chrono::microseconds(static_cast<int64_t>(frames) * 1000000 / rate_);
}

bool SourcePair::Settled() const {
  const size_t settle = Frames(kSettle);
  if (aligned_ || !firstStart_.known || !secondStart_.known || firstIn_ < settle || secondIn_ < settle) return false;
  // A backlog handed over at the start arrives all at once: only the devices' clocks say when
  // it was captured, and they are waited for as long as the first is held.
  return (firstStart_.byDevice && secondStart_.byDevice) || Held() >= alignWait_;
}

void SourcePair::First(std::span<const int16_t> block, Captured captured) {
  const size_t frames = block.size() / static_cast<size_t>(channels_);
  if (frames > 0) Estimate(firstStart_, firstCount_, captured);
  held_.insert(held_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(frames * channels_));
  firstIn_ += frames;
  firstCount_ += frames;
  firstEnd_ = End(captured.at, frames);
  if (aligned_) {
    Emit(Due(), firstEnd_);
    NoteStarts();
    if (!settled_ && firstCount_ >= Frames(kClocksSettle)) Settle();
  } else if (Settled()) {
    Align(firstEnd_);
  } else if (Held() > alignWait_) {
    // The second is late to start: the first goes on meanwhile, with silence beside it.
    Emit(Held() - alignWait_, firstEnd_);
  }
}

void SourcePair::Second(std::span<const int16_t> block, Captured captured) {
  if (lost_) return;
  const size_t frames = block.size() / static_cast<size_t>(channels_);
  block = block.first(frames * static_cast<size_t>(channels_));
  secondEnd_ = End(captured.at, frames);
  if (frames > 0) Estimate(secondStart_, secondCount_, captured);
  secondCount_ += frames;
  if (aligned_) {
    corrector_->Push(block, secondEnd_);
    NoteStarts();
    return;
  }
  early_.insert(early_.end(), block.begin(), block.end());
  secondIn_ += frames;
  if (Settled()) Align(firstEnd_);
}

void SourcePair::Align(Clock::time_point now) {
  const size_t ch = static_cast<size_t>(channels_);
  // The first-source frame at which the second's first frame was captured; never more than a
  // second beyond what either holds (a latency reported wrong).
  const double at = std::clamp(static_cast<double>(secondStart_.usec - firstStart_.usec) * rate_ / 1e6,
                               static_cast<double>(emitted_) - rate_, static_cast<double>(firstIn_) + rate_);
  const auto offset = static_cast<int64_t>(std::llround(at));
  alignedAt_ = offset;
  const size_t early = early_.size() / ch;
  // The second's frames of the first's frames held now, from what it delivered.
  auto secondOf = [&](uint64_t first, std::vector<int16_t>& into) {
    const int64_t j = static_cast<int64_t>(first) - offset;
    if (j >= 0 && static_cast<size_t>(j) < early)
      into.insert(into.end(), early_.begin() + j * static_cast<int64_t>(ch), early_.begin() + (j + 1) * static_cast<int64_t>(ch));
    else
      into.insert(into.end(), ch, int16_t(0));
  };
  // All but the last hold's worth go out now; those wait as the corrector's lead-in does.
  const uint64_t keepFrom = std::max<uint64_t>(emitted_, firstIn_ - std::min<uint64_t>(firstIn_, hold_));
  scratch_.clear();
  for (uint64_t i = emitted_; i < keepFrom; ++i) secondOf(i, scratch_);
  const size_t direct = static_cast<size_t>(keepFrom - emitted_);
  Join(std::span<const int16_t>(held_).first(direct * ch), scratch_);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(direct * ch));
  emitted_ = keepFrom;
  leadIn_.clear();
  leadInUsed_ = 0;
  for (uint64_t i = keepFrom; i < firstIn_; ++i) secondOf(i, leadIn_);
  // The corrector takes the second from the first's next frame on. Its lead-in stands for the
  // last hold's worth of the first; where the take is younger than that, the lead-in's start
  // stands for nothing.
  corrector_->AlignStart(static_cast<int64_t>(firstIn_) - offset);
  if (const size_t held = static_cast<size_t>(firstIn_ - keepFrom); held < hold_) {
    scratch_.assign((hold_ - held) * ch, 0);
    corrector_->Pull(scratch_, now);
  }
  corrector_->Push(early_, secondEnd_);
  early_.clear();
  early_.shrink_to_fit();
  aligned_ = true;
}

// The devices' clocks have settled: the second goes where they put it now, once; from here on the
// clock correction keeps it there.
void SourcePair::Settle() {
  settled_ = true;
  if (startsApart_.empty()) return;
  // The median of the last seconds' words: one report of a busy server may be late by many ms.
  auto middle = startsApart_.begin() + static_cast<std::ptrdiff_t>(startsApart_.size() / 2);
  std::nth_element(startsApart_.begin(), middle, startsApart_.end());
  const double at = static_cast<double>(*middle) * rate_ / 1e6;
  startsApart_.clear();
  const auto shift = static_cast<int64_t>(std::llround(at)) - alignedAt_;
  // Less than a millisecond moves no audio; the clock correction starts from here either way.
  corrector_->Realign(std::abs(shift) >= rate_ / 1000 ? shift : 0);
  alignedAt_ += shift;
}

// How far apart the devices' clocks put the two starts, over the seconds before they settle.
void SourcePair::NoteStarts() {
  if (settled_ || !firstStart_.byDevice || !secondStart_.byDevice ||
      firstCount_ + Frames(kStartsWindow) < Frames(kClocksSettle))
    return;
  startsApart_.push_back(secondStart_.usec - firstStart_.usec);
}

// What of the held first goes out now: all beyond the hold, as far as the second's frames for that
// time have come. A busy machine delays one stream's blocks behind the other's by far more than
// the hold; the first waits for them, up to kMaxLate beyond the hold, before it goes on with
// silence beside it.
size_t SourcePair::Due() const {
  const size_t held = Held();
  if (held <= hold_) return 0;
  const size_t due = held - hold_;
  const size_t ch = static_cast<size_t>(channels_);
  if (lost_ || leadInUsed_ < leadIn_.size() / ch) return due;
  const size_t second = corrector_->Queued();
  if (second >= due) return due;
  const size_t late = Frames(kMaxLate);
  return std::max(second, due > late ? due - late : 0);
}

void SourcePair::Emit(size_t frames, Clock::time_point now) {
  frames = std::min(frames, Held());
  while (frames > 0) {
    // Up to the next gap of the first, whose time the second's frames are dropped for.
    size_t part = frames;
    if (!skips_.empty()) part = static_cast<size_t>(std::min<uint64_t>(part, skips_.front().at - emitted_));
    EmitPart(part, now);
    frames -= part;
    while (!skips_.empty() && skips_.front().at == emitted_) {
      corrector_->PullLost(skips_.front().frames);
      skips_.erase(skips_.begin());
    }
  }
}

void SourcePair::EmitPart(size_t frames, Clock::time_point now) {
  const size_t ch = static_cast<size_t>(channels_);
  scratch_.assign(frames * ch, 0);
  if (aligned_) {
    corrector_->Pull(scratch_, now);
    // Its lead-in stands for the frames held at the alignment: the second's own are known.
    const size_t lead = std::min(frames, leadIn_.size() / ch - leadInUsed_);
    std::copy_n(leadIn_.begin() + static_cast<std::ptrdiff_t>(leadInUsed_ * ch), lead * ch, scratch_.begin());
    leadInUsed_ += lead;
    const uint64_t seen = corrector_->MissingFrames();
    if (!lost_) missing_ += seen - missingSeen_;
    missingSeen_ = seen;
  } else if (!lost_) {
    missing_ += frames;
  }
  Join(std::span<const int16_t>(held_).first(frames * ch), scratch_);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(frames * ch));
  emitted_ += frames;
}

void SourcePair::FirstGap(uint64_t frames) {
  if (frames == 0) return;
  firstCount_ += frames;
  // The second's frames of that time go when the joining reaches the place, a hold later.
  if (aligned_)
    skips_.push_back({firstIn_, frames});
  else
    firstLost_ += frames;
}

void SourcePair::SecondGap(uint64_t frames) {
  if (lost_ || frames == 0) return;
  secondCount_ += frames;
  if (aligned_) {
    corrector_->PushLost(frames);
    return;
  }
  // Silence at its place keeps what follows on time.
  const uint64_t kept = std::min<uint64_t>(frames, uint64_t(rate_) * 60);
  early_.insert(early_.end(), kept * static_cast<size_t>(channels_), int16_t(0));
  secondIn_ += kept;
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
  if (all && Held() > 0) {
    // The end: the second's tail for what the first still holds; what did not come is no loss.
    const uint64_t missing = missing_;
    Emit(Held(), firstEnd_);
    missing_ = missing;
  }
  out.insert(out.end(), ready_.begin(), ready_.end());
  ready_.clear();
}

void SourcePair::Join(std::span<const int16_t> first, std::span<const int16_t> second) {
  std::vector<int16_t>& out = ready_;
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
