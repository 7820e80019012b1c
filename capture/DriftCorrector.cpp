#include "capture/DriftCorrector.h"

#include <algorithm>
#include <cmath>

namespace {

using Seconds = std::chrono::duration<double>;

constexpr double kWindow = 0.5;      // s per measurement of the offset
constexpr double kMaxSpan = 1.0;     // s since a source's last block for its position to count
constexpr double kStray = 0.05;      // s off: not drift but a stall or a loss
constexpr int32_t kStrayWindows = 2;  // windows off the line before a loss is taken in
constexpr size_t kMinPoints = 6;     // windows before the line is trusted
constexpr size_t kHistory = 1200;    // windows of history for the line: ten minutes
constexpr double kMinPull = 3.0;     // s: the pull's time constant at the start ...
constexpr double kMaxPull = 10.0;    // ... and once the ratio is known well
constexpr double kMaxCorrection = 0.005;
constexpr double kMaxAhead = 2.0;  // s the queue may hold beyond the hold

}  // namespace

DriftCorrector::DriftCorrector(int32_t rate, int16_t channels, int32_t hold)
    : rate_(std::max<int32_t>(rate, 1)),  // the resampler refuses what these make usable
      channels_(std::clamp<int16_t>(channels, 1, 2)),
      hold_(std::max<int32_t>(hold, 0)),
      resampler_(rate, channels) {
  // The lead-in: the second's audio starts `hold` frames into what Pull gives.
  queue_.assign(static_cast<size_t>(hold_) * static_cast<size_t>(channels_), 0);
}

bool DriftCorrector::Open() { return resampler_.Open(); }

double DriftCorrector::Level() const {
  return static_cast<double>(Queued()) + static_cast<double>(resampler_.Held()) - static_cast<double>(owed_);
}

bool DriftCorrector::Push(std::span<const int16_t> block, Clock::time_point arrived) {
  const size_t frames = block.size() / static_cast<size_t>(channels_);
  scratch_.clear();
  if (!resampler_.Convert(block.first(frames * static_cast<size_t>(channels_)), scratch_)) {
    PushLost(frames);
    return false;
  }
  secondLine_ += static_cast<double>(frames);
  Produce(scratch_);
  const bool onTime = pushed_ && !secondLost_ && OnTime(arrived - lastPush_, frames);
  pushed_ = true;
  secondLost_ = false;
  lastPush_ = arrived;
  if (onTime) Sample(arrived);
  Tick(arrived);
  return true;
}

void DriftCorrector::PushLost(uint64_t frames) {
  secondLine_ += static_cast<double>(frames);
  secondLost_ = true;  // when is not known: no position from it until its next block
  Silence(static_cast<uint64_t>(std::llround(static_cast<double>(frames) * (1.0 + Correction()))));
}

size_t DriftCorrector::Pull(std::span<int16_t> out, Clock::time_point arrived) {
  const size_t ch = static_cast<size_t>(channels_);
  const size_t frames = out.size() / ch;
  const size_t taken = std::min(frames, Queued());
  std::copy_n(queue_.begin() + static_cast<std::ptrdiff_t>(head_), taken * ch, out.begin());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken * ch), out.end(), int16_t{0});
  head_ += taken * ch;
  if (head_ * 2 > queue_.size()) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  owed_ += frames - taken;
  missing_ += frames - taken;
  firstLine_ += static_cast<double>(frames);
  const bool onTime = pulled_ && !firstLost_ && OnTime(arrived - lastPull_, frames);
  pulled_ = true;
  firstLost_ = false;
  lastPull_ = arrived;
  if (onTime) Sample(arrived);
  Tick(arrived);
  return taken;
}

void DriftCorrector::PullLost(uint64_t frames) {
  firstLine_ += static_cast<double>(frames);
  firstLost_ = true;
  const size_t queued = std::min<uint64_t>(frames, Queued());
  DropQueued(queued);
  owed_ += frames - queued;  // the second's frames for that time are dropped when they come
}

void DriftCorrector::Produce(std::span<const int16_t> samples) {
  const size_t ch = static_cast<size_t>(channels_);
  size_t frames = samples.size() / ch;
  // Frames for time already handed out as silence: late, and dropped to keep the rest in place.
  const size_t late = static_cast<size_t>(std::min<uint64_t>(owed_, frames));
  owed_ -= late;
  dropped_ += late;
  frames -= late;
  queue_.insert(queue_.end(), samples.begin() + static_cast<std::ptrdiff_t>(late * ch),
                samples.begin() + static_cast<std::ptrdiff_t>((late + frames) * ch));
  if (Queued() > Limit()) DropQueued(Queued() - Limit());
}

size_t DriftCorrector::Limit() const {
  return static_cast<size_t>(hold_) + static_cast<size_t>(rate_ * kMaxAhead);
}

uint64_t DriftCorrector::Silence(uint64_t frames) {
  const uint64_t owed = std::min(owed_, frames);  // given as silence already
  owed_ -= owed;
  const uint64_t silence = frames - owed;
  // More than the queue holds pushes out everything queued, and the rest of the silence too.
  const size_t fits = static_cast<size_t>(std::min<uint64_t>(silence, Limit()));
  if (Queued() + fits > Limit()) DropQueued(Queued() + fits - Limit());
  queue_.insert(queue_.end(), fits * static_cast<size_t>(channels_), int16_t{0});
  return silence;
}

void DriftCorrector::DropQueued(size_t frames) {
  head_ += frames * static_cast<size_t>(channels_);
  dropped_ += frames;
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
  head_ = 0;
}

// Whether a block that came `interval` after its source's previous one arrived as it was captured:
// not after a stall (its frames may be old), and not in a burst of blocks held back (the rest of
// the burst is old). Only such an arrival tells where its source is.
bool DriftCorrector::OnTime(Clock::duration interval, size_t frames) const {
  const double seconds = Seconds(interval).count();
  return seconds <= kMaxSpan && seconds >= 0.5 * static_cast<double>(frames) / rate_;
}

// Where both sources are at `at`, an arrival on time: the one that arrived at its block's end,
// the other at its last block's end plus what it captured since.
void DriftCorrector::Sample(Clock::time_point at) {
  if (!pulled_ || !pushed_ || firstLost_ || secondLost_) return;
  const double sinceFirst = Seconds(at - lastPull_).count();
  const double sinceSecond = Seconds(at - lastPush_).count();
  if (sinceFirst > kMaxSpan || sinceSecond > kMaxSpan) return;  // the other one stalls
  const Point point{secondLine_ + rate_ * sinceSecond, firstLine_ + rate_ * sinceFirst};
  samples_.push_back({point, point.first - point.second});
}

void DriftCorrector::Tick(Clock::time_point at) {
  const auto window = std::chrono::duration_cast<Clock::duration>(Seconds(kWindow));
  if (!windowOpen_) {
    windowOpen_ = true;
    windowEnd_ = at + window;
  } else if (at >= windowEnd_) {
    CloseWindow();
    windowEnd_ = at + window;
  }
}

// The window's point: its samples' mean position, at the median distance between the two (a
// block that came late now and then does not move it). A point far off the line is not drift
// but input lost that nobody reported; two windows in a row of that and the timelines take it in.
void DriftCorrector::CloseWindow() {
  if (samples_.empty()) return;
  Point mean;
  for (const Sampled& s : samples_) {
    mean.second += s.at.second;
    mean.first += s.at.first;
  }
  mean.second /= static_cast<double>(samples_.size());
  mean.first /= static_cast<double>(samples_.size());
  // Each sample's distance moved to the mean's place along the line, for the median.
  for (Sampled& s : samples_) s.gap += (slope_ - 1) * (mean.second - s.at.second);
  auto middle = samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() / 2);
  std::nth_element(samples_.begin(), middle, samples_.end(),
                   [](const Sampled& a, const Sampled& b) { return a.gap < b.gap; });
  const Point point{mean.second, mean.second + middle->gap};
  samples_.clear();

  if (history_.size() >= kMinPoints) {
    const double off = point.first - (slope_ * point.second + intercept_);
    if (std::abs(off) > rate_ * kStray) {
      if (++strayedWindows_ < kStrayWindows) return;
      // Ahead of the line: the second lost input (its count is short); behind: the first did.
      ++realignments_;
      strayedWindows_ = 0;
      if (off > 0) {
        secondLine_ += off / slope_;
      } else {
        firstLine_ -= off;
      }
      Steer();
      return;
    }
  }
  strayedWindows_ = 0;
  history_.push_back(point);
  if (history_.size() > kHistory) {
    history_.pop_front();
    fromStart_ = false;
  }
  Fit();
  Steer();
}

// Least squares through the history. While it reaches back to the start, the intercept is the
// offset that arrival times put between two aligned sources; later, with the history sliding,
// that offset stays as it was found.
void DriftCorrector::Fit() {
  if (history_.size() < kMinPoints) return;
  const Point& last = history_.back();
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const Point& p : history_) {
    const double x = p.second - last.second;
    const double y = p.first - last.first;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const auto n = static_cast<double>(history_.size());
  const double spread = n * sxx - sx * sx;
  if (spread <= 0) return;
  slope_ = (n * sxy - sx * sy) / spread;
  intercept_ = last.first + (sy - slope_ * sx) / n - slope_ * last.second;
  if (fromStart_) bias_ = intercept_;
}

// Where the second's next frame belongs in what Pull gives: its place on the first's timeline
// by the line, less the offset arrival times put between the two, plus the hold.
double DriftCorrector::Target() const { return slope_ * secondLine_ + intercept_ - bias_ + hold_; }

// The resampler's factor: the ratio of the counts (the line's slope) times a gentle pull of the
// second's next frame towards its place. A place far off (a loss taken in, frames dropped at
// the queue's limit) is reached at once, with silence or by dropping frames.
void DriftCorrector::Steer() {
  if (history_.size() < kMinPoints) return;
  const double offset = firstLine_ + Level() - Target();
  lastOffset_ = offset;
  const auto frames = static_cast<uint64_t>(std::llround(std::abs(offset)));
  if (offset < -rate_ * kStray) {
    if (Queued() + frames <= Limit()) {
      missing_ += Silence(frames);
      lastOffset_ = 0;
    }
  } else if (offset > rate_ * kStray) {
    const size_t queued = std::min<uint64_t>(frames, Queued());
    DropQueued(queued);
    owed_ += frames - queued;
    lastOffset_ = 0;
  }
  const double span = (history_.back().second - history_.front().second) / rate_;
  const double pull = std::clamp(span / 4, kMinPull, kMaxPull);
  const double factor = slope_ * (1.0 - lastOffset_ / (rate_ * pull));
  if (!std::isfinite(factor)) return;
  resampler_.SetCorrection(std::clamp(factor - 1.0, -kMaxCorrection, kMaxCorrection));
}
