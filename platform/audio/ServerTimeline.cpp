#include "platform/audio/ServerTimeline.h"

#include <algorithm>
#include <utility>

namespace platform {

void ServerTimeline::Start() { *this = ServerTimeline(rate_); }

void ServerTimeline::Report(const TimingReport& report, uint64_t taken, uint64_t at, uint64_t ahead) {
  // Frames the server counts as read that the client never took: it skipped them, here.
  const int64_t unread = static_cast<int64_t>(report.read) - static_cast<int64_t>(taken);
  if (!readBase_) readBase_ = unread;
  if (const int64_t skipped = unread - *readBase_ - static_cast<int64_t>(skipped_); skipped > 0) {
    skipped_ += static_cast<uint64_t>(skipped);
    Found(at, static_cast<uint64_t>(skipped));
    ahead += static_cast<uint64_t>(skipped);
  }

  // The timeline's place of a frame the server counts: from where the client stands.
  auto place = [&](double serverFrame) {
    return serverFrame - static_cast<double>(report.read) + static_cast<double>(at + ahead);
  };
  double frame = place(static_cast<double>(report.written) + static_cast<double>(report.captureDelay) -
                       static_cast<double>(report.playDelay));
  if (!started_) {
    // The lag means something once input flows: a source may take its time to begin.
    if (!firstWritten_ || report.written <= *firstWritten_) {
      if (!firstWritten_) firstWritten_ = report.written;
      return;
    }
    started_ = true;
    baseline_ = static_cast<double>(report.atUsec - FramesToUsec(frame));
    lastAt_ = report.atUsec;
  }
  const auto lag = static_cast<double>(report.atUsec - FramesToUsec(frame));
  const double excess = lag - baseline_;
  if (excess > kMinLossUsec) {
    // Input dropped before it had a place, unless the source only paused and catches up. It
    // counts once it has stood still for a while: while it grows, the drop goes on.
    if (!suspectSince_) suspectAt_ = static_cast<uint64_t>(std::max(0.0, place(static_cast<double>(report.written))));
    if (!suspectSince_ || std::abs(excess - suspectExcess_) > kMinLossUsec / 5) {
      suspectSince_ = report.atUsec;
      suspectExcess_ = excess;
    }
    if (report.atUsec - *suspectSince_ < kConfirmUsec) return;
    const auto frames = static_cast<uint64_t>(excess * rate_ / 1e6);
    dropped_ += frames;
    Found(suspectAt_, frames);
    suspectSince_.reset();
    lags_.clear();
    lastAt_ = report.atUsec;
    UpdateClock(report.atUsec, frame + static_cast<double>(frames));
    return;
  }
  suspectSince_.reset();
  if (excess < -kMinLossUsec) {
    baseline_ = lag;  // more input than time: the source started late, or its latency fell
    lags_.clear();
  } else {
    // The device's clock and ours drift apart slowly.
    const double share = std::min(1.0, static_cast<double>(report.atUsec - lastAt_) / kFollowUsec);
    baseline_ += excess * share;
  }
  lastAt_ = report.atUsec;
  UpdateClock(report.atUsec, frame);
}

void ServerTimeline::UpdateClock(int64_t atUsec, double frame) {
  const int64_t lag = atUsec - FramesToUsec(frame);
  lags_.push_back({atUsec, lag});
  while (lags_.front().atUsec < atUsec - kFloorWindowUsec) lags_.pop_front();
  int64_t floor = lag;
  for (const Lag& l : lags_) floor = std::min(floor, l.usec);
  // The frame was captured when its lag was at the floor: reports only come late.
  const auto whole = static_cast<uint64_t>(std::max(0.0, frame));
  clock_ = WaveInClockPoint{whole, atUsec - (lag - floor) - FramesToUsec(frame - static_cast<double>(whole))};
}

void ServerTimeline::Found(uint64_t at, uint64_t frames) {
  if (frames == 0) return;
  auto pos = std::upper_bound(losses_.begin(), losses_.end(), at,
                              [](uint64_t f, const WaveInGap& g) { return f < g.atFrame; });
  losses_.insert(pos, {at, frames});
}

std::vector<WaveInGap> ServerTimeline::TakeLosses() { return std::exchange(losses_, {}); }

}  // namespace platform
