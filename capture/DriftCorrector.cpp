#include "capture/DriftCorrector.h"

#include <algorithm>
#include <cmath>

namespace {

using Seconds = std::chrono::duration<double>;

constexpr double kWindow = 0.5;      // s per point of the line
constexpr double kMaxSpan = 1.0;     // s since a source's last (short) block while it delivers
constexpr double kStray = 0.05;      // s off: not drift but a stall or a loss
constexpr int32_t kStrayWindows = 2;  // windows off the line before a loss is taken in
constexpr size_t kMinPoints = 4;     // windows before the line is trusted ...
constexpr double kMinLine = 2.5;     // ... and the seconds they span
constexpr size_t kHistory = 1200;    // windows of history for the line: ten minutes
constexpr double kFitFloor = 0.002;  // s off the line that never makes a point an outlier
constexpr double kMinPull = 3.0;     // s: the pull's time constant at the start ...
constexpr double kMaxPull = 10.0;    // ... and once the ratio is known well
constexpr double kMaxPullFactor = 0.002;  // the pull's share of the factor, at most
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

void DriftCorrector::AlignStart(int64_t frames) {
  secondLine_ -= static_cast<double>(frames);
  if (frames > 0)
    skip_ += static_cast<uint64_t>(frames);
  else
    Silence(static_cast<uint64_t>(-frames));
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
  lastPushFrames_ = frames;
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
  lastPullFrames_ = frames;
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
  const size_t early = static_cast<size_t>(std::min<uint64_t>(skip_, frames));
  skip_ -= early;
  frames -= early;
  // Frames for time already handed out as silence: late, and dropped to keep the rest in place.
  const size_t late = static_cast<size_t>(std::min<uint64_t>(owed_, frames));
  owed_ -= late;
  dropped_ += late;
  frames -= late;
  queue_.insert(queue_.end(), samples.begin() + static_cast<std::ptrdiff_t>((early + late) * ch),
                samples.begin() + static_cast<std::ptrdiff_t>((early + late + frames) * ch));
  if (Queued() > Limit()) {
    // The oldest go; what came after them is early by as much until silence makes up for it.
    pendingSilence_ += Queued() - Limit();
    DropQueued(Queued() - Limit());
  }
}

size_t DriftCorrector::Limit() const {
  return static_cast<size_t>(hold_) + static_cast<size_t>(rate_ * kMaxAhead);
}

uint64_t DriftCorrector::Silence(uint64_t frames) {
  const uint64_t owed = std::min(owed_, frames);  // given as silence already
  owed_ -= owed;
  const uint64_t silence = frames - owed;
  // More than the queue holds (a nonsense report) pushes out everything queued, and the rest of
  // the silence too.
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

// Whether a source whose last block of `frames` frames came `since` ago still delivers: then its
// position now is that block's end plus what it captured since.
bool DriftCorrector::Fresh(double since, size_t frames) const {
  return since <= std::max(kMaxSpan, 1.5 * static_cast<double>(frames) / rate_);
}

// Whether a block of `frames` frames that came `interval` after its source's previous one arrived
// as it was captured: not after a stall (its frames may be old), and not in a burst of blocks held
// back (the rest of the burst is old). Only such an arrival tells where its source is.
bool DriftCorrector::OnTime(Clock::duration interval, size_t frames) const {
  const double seconds = Seconds(interval).count();
  return Fresh(seconds, frames) && seconds >= 0.5 * static_cast<double>(frames) / rate_;
}

// Where both sources are at `at`, an arrival on time: the one that arrived at its block's end,
// the other at its last block's end plus what it captured since.
void DriftCorrector::Sample(Clock::time_point at) {
  if (!pulled_ || !pushed_ || firstLost_ || secondLost_) return;
  const double sinceFirst = Seconds(at - lastPull_).count();
  const double sinceSecond = Seconds(at - lastPush_).count();
  if (!Fresh(sinceFirst, lastPullFrames_) || !Fresh(sinceSecond, lastPushFrames_)) return;  // one stalls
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

  if (lineKnown_) {
    const double off = point.first - (slope_ * point.second + intercept_);
    if (std::abs(off) > rate_ * kStray) {
      if (++strayedWindows_ < kStrayWindows) return;
      // Ahead of the line: the second lost input (its count is short); behind: the first did.
      ++realignments_;
      strayedWindows_ = 0;
      const auto frames = static_cast<uint64_t>(std::llround(std::abs(off)));
      if (off > 0) {
        secondLine_ += off / slope_;
        pendingSilence_ += frames;
      } else {
        firstLine_ -= off;
        // Frames dropped at the queue's limit were the first's lost time already.
        const uint64_t dropped = std::min(pendingSilence_, frames);
        pendingSilence_ -= dropped;
        const size_t queued = std::min<uint64_t>(frames - dropped, Queued());
        DropQueued(queued);
        owed_ += frames - dropped - queued;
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

// Least squares through the history, then again without the points far off that line (a window
// with a single block that came late). While the history reaches back to the start, the
// intercept is the offset that arrival times put between two aligned sources; later, with the
// history sliding, that offset stays as it was found.
void DriftCorrector::Fit() {
  if (!lineKnown_) {
    if (history_.size() < kMinPoints || history_.back().second - history_.front().second < rate_ * kMinLine) return;
    lineKnown_ = true;
  }
  const Point origin = history_.back();  // near the numbers' size, for precision
  auto fit = [&](double within, double& slope, double& intercept) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Point& p : history_) {
      const double x = p.second - origin.second;
      const double y = p.first - origin.first;
      if (std::abs(y - (slope * x + intercept)) > within) continue;
      n += 1;
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
    }
    const double spread = n * sxx - sx * sx;
    if (n < 2 || !(spread > 0)) return false;
    slope = (n * sxy - sx * sy) / spread;
    intercept = (sy - slope * sx) / n;
    return true;
  };
  double slope = 1, intercept = 0;
  if (!fit(INFINITY, slope, intercept)) return;
  residuals_.clear();
  for (const Point& p : history_)
    residuals_.push_back(std::abs(p.first - origin.first - (slope * (p.second - origin.second) + intercept)));
  auto middle = residuals_.begin() + static_cast<std::ptrdiff_t>(residuals_.size() / 2);
  std::nth_element(residuals_.begin(), middle, residuals_.end());
  const double within = std::max(3 * 1.4826 * *middle, rate_ * kFitFloor);
  if (!fit(within, slope, intercept)) return;
  slope_ = slope;
  intercept_ = origin.first + intercept - slope * origin.second;
  if (fromStart_) bias_ = intercept_;
}

// Where the second's next frame belongs in what Pull gives: its place on the first's timeline
// by the line, less the offset arrival times put between the two, plus the hold.
double DriftCorrector::Target() const { return slope_ * secondLine_ + intercept_ - bias_ + hold_; }

// The resampler's factor: the ratio of the counts (the line's slope) times a gentle pull of the
// second's next frame towards its place. A displacement of known size (a loss found, frames
// dropped at the queue's limit) is undone at once instead, with silence or by dropping frames.
void DriftCorrector::Steer() {
  if (pendingSilence_ > 0 && Queued() + pendingSilence_ <= Limit()) {
    missing_ += Silence(pendingSilence_);
    pendingSilence_ = 0;
  }
  if (!lineKnown_) return;
  // What is still pending (the first catching up) is not the pull's to work off.
  lastOffset_ = firstLine_ + Level() - Target() + static_cast<double>(pendingSilence_);
  const double span = (history_.back().second - history_.front().second) / rate_;
  const double pull = std::clamp(span / 4, kMinPull, kMaxPull);
  const double by = std::clamp(lastOffset_ / (rate_ * pull), -kMaxPullFactor, kMaxPullFactor);
  const double factor = slope_ * (1.0 - by);
  if (!std::isfinite(factor)) return;
  resampler_.SetCorrection(std::clamp(factor - 1.0, -kMaxCorrection, kMaxCorrection));
}
