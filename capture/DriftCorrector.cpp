#include "capture/DriftCorrector.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

using Seconds = std::chrono::duration<double>;

constexpr double kWindow = 0.5;      // s per point of the line
constexpr double kMaxSpan = 1.0;     // s since a source's last (short) block while it delivers
constexpr double kStep = 0.006;      // s off the line: not drift but a step (the clocks' noise is a few ms)
constexpr double kSameClock = 3.0;   // a ratio within this many standard errors of one is one
constexpr double kMaxFollow = 0.9;   // most lag-one correlation of the line's errors counted
// ... and so is one that moves the two less than this (s) over the line's span: the clocks' errors
// come in runs, which the standard error does not see, and a short line on one clock can lean.
constexpr double kMinDrift = 0.003;
constexpr double kScatters = 4.0;  // ... or less than this many times the points' scatter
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

DriftCorrector::DriftCorrector(int32_t rate, int16_t channels, int32_t hold, double settle)
    : rate_(std::max<int32_t>(rate, 1)),  // the resampler refuses what these make usable
      channels_(std::clamp<int16_t>(channels, 1, 2)),
      hold_(std::max<int32_t>(hold, 0)),
      settle_(std::max(0.0, settle) * rate_),
      resampler_(rate, channels) {
  // The lead-in: the second's audio starts `hold` frames into what Pull gives.
  queue_.assign(static_cast<size_t>(hold_) * static_cast<size_t>(channels_), 0);
}

bool DriftCorrector::Open() { return resampler_.Open(); }

double DriftCorrector::Level() const {
  return static_cast<double>(Queued()) + static_cast<double>(resampler_.Held()) - static_cast<double>(owed_);
}

void DriftCorrector::Realign(int64_t frames) {
  // As AlignStart does: the second's timeline moves with it, so the pull keeps the new place.
  secondLine_ += static_cast<double>(frames);
  if (frames > 0) {
    Silence(static_cast<uint64_t>(frames));
  } else if (frames < 0) {
    const auto late = static_cast<uint64_t>(-frames);
    const size_t queued = static_cast<size_t>(std::min<uint64_t>(late, Queued()));
    DropQueued(queued);
    owed_ += late - queued;  // the rest goes as it comes
  }
  // The line forms anew from here, on the alignment just made.
  history_.clear();
  samples_.clear();
  candidate_.reset();
  lineKnown_ = false;
  fromStart_ = true;
  slope_ = seenSlope_ = 1;
  intercept_ = seenIntercept_ = bias_ = lastOffset_ = 0;
  anchor_ = secondLine_;
  resampler_.SetCorrection(0);
}

void DriftCorrector::AlignStart(int64_t frames) {
  secondLine_ -= static_cast<double>(frames);
  if (frames > 0)
    skip_ += static_cast<uint64_t>(frames);
  else
    Silence(static_cast<uint64_t>(-frames));
}

bool DriftCorrector::Push(std::span<const int16_t> block, Clock::time_point captured) {
  const size_t frames = block.size() / static_cast<size_t>(channels_);
  scratch_.clear();
  if (!resampler_.Convert(block.first(frames * static_cast<size_t>(channels_)), scratch_)) {
    PushLost(frames);
    return false;
  }
  secondLine_ += static_cast<double>(frames);
  Produce(scratch_);
  const bool onTime = pushed_ && !secondLost_;
  pushed_ = true;
  secondLost_ = false;
  lastPush_ = captured;
  lastPushFrames_ = frames;
  if (onTime) Sample(captured);
  Tick(captured);
  return true;
}

void DriftCorrector::PushLost(uint64_t frames) {
  secondLine_ += static_cast<double>(frames);
  secondLost_ = true;  // when is not known: no position from it until its next block
  Silence(static_cast<uint64_t>(std::llround(static_cast<double>(frames) * (1.0 + Correction()))));
}

size_t DriftCorrector::Pull(std::span<int16_t> out, Clock::time_point captured) {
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
  const bool onTime = pulled_ && !firstLost_;
  pulled_ = true;
  firstLost_ = false;
  lastPull_ = captured;
  lastPullFrames_ = frames;
  if (onTime) Sample(captured);
  Tick(captured);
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

// Whether a source whose last block of `frames` frames was captured `since` ago (or, negative,
// that much later) still delivers: then its position is that block's end plus what it captured
// since.
bool DriftCorrector::Fresh(double since, size_t frames) const {
  return since <= std::max(kMaxSpan, 1.5 * static_cast<double>(frames) / rate_);
}

// Where both sources are at `at`, when a block of one was captured up to then: that one at its
// block's end, the other at its last block's end plus what it captured between the two.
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
// block whose clock was off now and then does not move it). A point that jumps from the last one
// and stays there is a step in a device's clock: losses come reported, with their place, so the
// audio stays where it is.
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

  // The devices' clocks settle in the first seconds of a stream (a server renegotiates its
  // latencies): until then they say nothing of the ratio.
  if (firstLine_ < settle_) return;
  if (!history_.empty()) {
    // How far a point lies off the line (before there is one: off the last point taken in, the
    // drift between them allowed for).
    const Point last = history_.back();
    auto off = [&](const Point& q) {
      return lineKnown_ ? q.first - (seenSlope_ * q.second + seenIntercept_)
                        : (q.first - last.first) - slope_ * (q.second - last.second);
    };
    if (std::abs(off(point)) > rate_ * kStep) {
      // Once is a clock that was off for a moment. Twice in a row at the same level is a step in
      // one device's clock that no loss explains: the clock moved, not the audio. A new stretch
      // of the line begins, with the same slope, and nothing is heard of it.
      if (!candidate_ || std::abs(off(point) - off(*candidate_)) > rate_ * kStep / 2) {
        candidate_ = point;
        return;
      }
      ++steps_;
      ++segment_;
      const double step = off(*candidate_);
      intercept_ += step;
      seenIntercept_ += step;
      bias_ += step;
      candidate_->segment = segment_;
      history_.push_back(*candidate_);
    }
  }
  candidate_.reset();
  history_.push_back({point.second, point.first, segment_});
  if (history_.size() > kHistory) {
    history_.pop_front();
    fromStart_ = false;
  }
  Fit();
  Steer();
}

// Least squares through the history, then again without the points far off that line (a window
// with a clock that was off). While the history reaches back to the alignment (AlignStart's, or
// Realign's), the line at that point is what the clocks say of the alignment, which stays as it
// was made; later, with the history sliding, that offset stays as it was found.
void DriftCorrector::Fit() {
  if (!lineKnown_) {
    if (history_.size() < kMinPoints || history_.back().second - history_.front().second < rate_ * kMinLine) return;
    lineKnown_ = true;
  }
  const Point origin = history_.back();  // near the numbers' size, for precision
  // Least squares through the points within `within` of their lines so far: one slope, and an
  // intercept for each stretch between two steps of a clock; the slope's standard error too.
  struct Sums {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  };
  std::vector<Sums> runs;
  std::vector<double> intercepts;  // of each stretch, from the last fit
  double seen = 1, seenLast = 0;  // the line as the points lie, before a ratio is held at one
  auto fit = [&](double within, double& slope, double& error) {
    runs.clear();
    int32_t segment = history_.front().segment;
    runs.emplace_back();
    auto each = [&](auto&& visit) {
      size_t run = 0;
      segment = history_.front().segment;
      for (const Point& p : history_) {
        if (p.segment != segment) {
          segment = p.segment;
          ++run;
        }
        const double x = p.second - origin.second, y = p.first - origin.first;
        if (run < intercepts.size() && !(std::abs(y - (slope * x + intercepts[run])) <= within)) continue;
        visit(run, x, y);
      }
    };
    each([&](size_t run, double x, double y) {
      if (run >= runs.size()) runs.resize(run + 1);
      Sums& r = runs[run];
      r.n += 1;
      r.sx += x;
      r.sy += y;
      r.sxx += x * x;
      r.sxy += x * y;
    });
    double n = 0, spread = 0, cross = 0;
    size_t used = 0;
    for (const Sums& r : runs) {
      if (r.n < 1) continue;
      n += r.n;
      spread += r.sxx - r.sx * r.sx / r.n;
      cross += r.sxy - r.sx * r.sy / r.n;
      ++used;
    }
    if (n < 2 || !(spread > 0)) return false;
    double newSlope = cross / spread;
    seen = newSlope;
    std::vector<double> lines(runs.size(), NAN);
    for (size_t i = 0; i < runs.size(); ++i)
      if (runs[i].n >= 1) lines[i] = (runs[i].sy - newSlope * runs[i].sx) / runs[i].n;
    seenLast = lines.back();
    double squares = 0, lagged = 0;
    std::optional<std::pair<size_t, double>> previous;
    residuals_.clear();
    each([&](size_t run, double x, double y) {
      const double r = y - (newSlope * x + lines[run]);
      squares += r * r;
      residuals_.push_back(std::abs(r));
      if (previous && previous->first == run) lagged += r * previous->second;
      previous = {run, r};
    });
    const double freedom = n - static_cast<double>(used) - 1;
    // The clocks' errors come in runs: neighbouring points are alike, and tell less than as many
    // independent ones would. The error grows by the usual factor for errors that follow their
    // predecessor (lag-one correlation).
    const double follow = squares > 0 ? std::clamp(lagged / squares, 0.0, kMaxFollow) : 0.0;
    error = freedom > 0 ? std::sqrt(squares / freedom / spread * (1 + follow) / (1 - follow)) : INFINITY;
    // How far the points scatter about the line (robustly): a drift of less than a few times that
    // over the line's span is not told apart from the clocks' noise.
    auto middle = residuals_.begin() + static_cast<std::ptrdiff_t>(residuals_.size() / 2);
    std::nth_element(residuals_.begin(), middle, residuals_.end());
    const double scatter = 1.4826 * *middle / rate_;
    const double span = (history_.back().second - history_.front().second) / rate_;
    // Two sources on one clock: a ratio of one is the truth, and anything else only noise; so is
    // a ratio no two clocks have (a step in one clock while the line is short).
    if (std::abs(newSlope - 1) < kSameClock * error ||
        std::abs(newSlope - 1) * span < std::max(kMinDrift, kScatters * scatter) ||
        std::abs(newSlope - 1) > kMaxCorrection) {
      newSlope = 1;
      for (size_t i = 0; i < runs.size(); ++i)
        if (runs[i].n >= 1) lines[i] = (runs[i].sy - runs[i].sx) / runs[i].n;
    }
    slope = newSlope;
    intercepts = std::move(lines);
    return !std::isnan(intercepts.back());
  };
  double slope = 1, error = 0;
  if (!fit(INFINITY, slope, error)) return;
  residuals_.clear();
  {
    size_t run = 0;
    int32_t segment = history_.front().segment;
    for (const Point& p : history_) {
      if (p.segment != segment) {
        segment = p.segment;
        ++run;
      }
      residuals_.push_back(std::abs(p.first - origin.first - (slope * (p.second - origin.second) + intercepts[run])));
    }
  }
  auto middle = residuals_.begin() + static_cast<std::ptrdiff_t>(residuals_.size() / 2);
  std::nth_element(residuals_.begin(), middle, residuals_.end());
  const double within = std::max(3 * 1.4826 * *middle, rate_ * kFitFloor);
  if (!fit(within, slope, error)) return;
  const double intercept = intercepts.back();
  slope_ = slope;
  intercept_ = origin.first + intercept - slope * origin.second;
  seenSlope_ = seen;
  seenIntercept_ = origin.first + seenLast - seen * origin.second;
  // The alignment stands where it was made; from there the second moves by the ratio.
  if (fromStart_) bias_ = intercept_ + (slope_ - 1) * anchor_;
}

// Where the second's next frame belongs in what Pull gives: its place on the first's timeline
// by the line, less the offset the clocks put between the two at the start, plus the hold.
double DriftCorrector::Target() const { return slope_ * secondLine_ + intercept_ - bias_ + hold_; }

// The resampler's factor: the ratio of the counts (the line's slope) times a gentle pull of the
// second's next frame towards its place. A displacement of known size (a loss the clocks show,
// frames dropped at the queue's limit) is undone at once instead, with silence or by dropping
// frames.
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
