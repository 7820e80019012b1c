#pragma once
// Where a sound server's record stream stands, and what it lost, from the server's own timing
// reports rather than from when the client's thread happens to run: a client that wakes late, or
// a server whose buffer absorbs a stall, loses nothing.
//
// The timeline counts every frame of the take: those the server put into the stream (its write
// index, in which the frames it skipped keep their places) and those it dropped before they had
// a place. A loss is either
// - a jump of the stream's read index: the server skipped input the client had not read (it
//   overflowed its queue while the client stalled), found as frames read that the client never
//   took; it lies where the client stands, or
// - time without frames: the source's newest frame falls behind the clock (the server's queue
//   was full and it dropped input, or the server itself stalled and its source overran). Each
//   report says how far the frame being captured now lags the clock; that lag only drifts slowly
//   (the device's clock against ours, followed) unless input was dropped, when it jumps by as
//   much. A jump counts once it has stood still for kConfirm (while it grows the drop goes on, and
//   a source that only paused catches up meanwhile); it lies at the write index of the report
//   that first showed it, ahead of what the client took when the client has a backlog.
//
// Capture times come from the same reports: at the report's time the source captures the frame
// at the write index plus the source's latency, less a monitor's sink latency (the frame heard
// then). A server hands input over in blocks, so a report's lag jitters by up to a block above
// its floor; the floor over the last kFloorWindow is what the clock point uses.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/audio/WaveInStream.h"

namespace platform {

struct TimingReport {
  int64_t atUsec = 0;        // when the report was current, on the program's clock
  uint64_t written = 0;      // frames the server put into the stream (its write index)
  uint64_t read = 0;         // frames the client took, as the server counts them (its read index)
  int64_t captureDelay = 0;  // frames captured but not in the stream yet (the source's latency)
  int64_t playDelay = 0;     // a monitor: frames its sink rendered but did not play yet
};

class ServerTimeline {
 public:
  static constexpr int64_t kMinLossUsec = 250000;  // smaller jumps are the server's jitter
  static constexpr int64_t kConfirmUsec = 1500000;
  static constexpr int64_t kFloorWindowUsec = 2000000;
  static constexpr int64_t kFollowUsec = 10000000;  // how slowly the lag's baseline follows it

  explicit ServerTimeline(uint32_t rate) : rate_(rate ? rate : 1) {}

  // A new take from the stream's start: nothing taken, nothing lost.
  void Start();
  // A report, with `taken` frames the client took from the stream since it opened (holes and
  // frames thrown away included), `at` the place in the timeline of the next frame it takes, and
  // `ahead` the frames of losses found earlier that it has not reached yet.
  void Report(const TimingReport& report, uint64_t taken, uint64_t at, uint64_t ahead);
  // The losses found since the last call, in order of place; a place may lie ahead of what the
  // client took.
  std::vector<WaveInGap> TakeLosses();
  // The capture time of a frame of the timeline, once reports have come.
  std::optional<WaveInClockPoint> Clock() const { return clock_; }
  // The place of a loss seen but not confirmed yet: input past it is better held back.
  std::optional<uint64_t> Suspect() const {
    return suspectSince_ ? std::optional<uint64_t>(suspectAt_) : std::nullopt;
  }
  uint64_t Lost() const { return skipped_ + dropped_; }

 private:
  struct Lag {
    int64_t atUsec;
    int64_t usec;  // where the clock stood when the timeline began, by this report
  };
  int64_t FramesToUsec(double frames) const { return static_cast<int64_t>(frames * 1e6 / rate_); }
  void Found(uint64_t at, uint64_t frames);
  void UpdateClock(int64_t atUsec, double frame);

  uint32_t rate_;
  uint64_t skipped_ = 0;  // frames the read index jumped over since the start
  uint64_t dropped_ = 0;  // frames dropped before the write index since the start
  std::optional<int64_t> readBase_;  // the read index less what was taken, at the start
  bool started_ = false;  // input has come: the lag means something
  std::optional<uint64_t> firstWritten_;
  double baseline_ = 0;  // usec: the lag as it drifts
  int64_t lastAt_ = 0;
  std::optional<int64_t> suspectSince_;  // a jump seen, and since when it stands
  double suspectExcess_ = 0;
  uint64_t suspectAt_ = 0;
  std::vector<WaveInGap> losses_;
  std::deque<Lag> lags_;  // the last kFloorWindow
  std::optional<WaveInClockPoint> clock_;
};

}  // namespace platform
