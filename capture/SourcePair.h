#pragma once
// Two sources recorded as one take: lines the second source up with the first (each stream's
// start from its device's capture times), keeps it on the first source's clock, and joins each
// span of the first with the second's span of the same time, in one of the layouts. The first source's clock is the
// take's clock: its frames come out as they came in, only held back a moment so that the
// second's matching frames have arrived too.
//
// Either source may lose input: a gap of the first drops the second's frames of that time, a gap
// of the second is silence in its place. A second source that falls behind or goes away is
// silence as well, counted as missing.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "capture/SourceLayout.h"
#include "platform/system/Clock.h"

class DriftCorrector;

class SourcePair {
 public:
  using Clock = platform::SteadyClock;

  // How long the first source's frames wait for the second's at least: their blocks come in their
  // own rhythm, and the second's for a time may come up to a block later than the first's.
  static constexpr std::chrono::milliseconds kHold{250};
  static constexpr std::chrono::milliseconds kJitter{50};
  // How long the first waits beyond the hold for the second's frames of its time.
  static constexpr std::chrono::milliseconds kMaxLate{3000};
  // How much of each stream the two starts are judged from, and how long the first waits for
  // that at most.
  static constexpr std::chrono::milliseconds kSettle{900};
  static constexpr std::chrono::milliseconds kAlignWait{1500};
  // How long the devices' clocks are left to settle (a server renegotiates its latencies for
  // seconds as a stream begins): then the second goes where they say, once, and the clock
  // correction keeps it there.
  static constexpr std::chrono::milliseconds kClocksSettle{5000};
  static constexpr std::chrono::milliseconds kStartsWindow{2000};  // the clocks' words it weighs

  SourcePair();
  ~SourcePair();
  SourcePair(const SourcePair&) = delete;
  SourcePair& operator=(const SourcePair&) = delete;

  // A new take: each source delivers `channels` channels at `rate`, the second in blocks of up to
  // `secondBlock` frames; the levels are factors. False when the clock correction cannot start
  // (its detail is recorded).
  bool Start(int32_t rate, int16_t channels, SourceLayout layout, double gain1, double gain2, size_t secondBlock);

  // When a block's first frame was captured: by its device's own clock, or, until the device has
  // told, when it arrived less its length (it may arrive late, never early).
  struct Captured {
    Clock::time_point at;
    bool byDevice = false;
  };
  void First(std::span<const int16_t> block, Captured captured);
  void Second(std::span<const int16_t> block, Captured captured);
  // Input a source lost (before the block it delivers next).
  void FirstGap(uint64_t frames);
  void SecondGap(uint64_t frames);
  // The second source is gone: it is silence from here on.
  void SecondLost();

  // Appends the joined frames that are due to `out` (the stream's channels, see StreamChannels);
  // `all`: everything held, as at the end of the take.
  void Take(std::vector<int16_t>& out, bool all);

  // Channels of the joined stream: the take's for a mix, two for split, both sources' side by side
  // (first, then second) for two files.
  int16_t StreamChannels() const;
  int16_t SourceChannels() const { return channels_; }
  SourceLayout Layout() const { return layout_; }
  // Frames of the joined stream the second source could not fill since the last call (it fell
  // behind or went quiet); its reported gaps and its loss are not among them.
  uint64_t TakeMissing();
  // Samples beyond full scale, held at full scale.
  uint64_t Saturated() const { return saturated_; }
  bool SecondIsLost() const { return lost_; }
  // Frames of the first source delivered and not joined yet: held back for the second's.
  size_t Held() const { return held_.size() / static_cast<size_t>(channels_); }
  // The second source's correction against the first's clock (output / input - 1).
  double Correction() const;

 private:
  struct Skip {
    uint64_t at;  // frames of the first delivered before its gap
    uint64_t frames;
  };
  struct StreamStart {
    int64_t usec = 0;
    bool known = false;
    bool byDevice = false;
  };
  void Estimate(StreamStart& start, uint64_t framesBefore, Captured captured) const;
  Clock::time_point End(Clock::time_point captured, size_t frames) const;
  bool Settled() const;
  void Align(Clock::time_point now);
  size_t Due() const;
  void NoteStarts();
  void Settle();
  // The held first frames that are due, joined with the second's of the same time.
  void Emit(size_t frames, Clock::time_point now);
  void EmitPart(size_t frames, Clock::time_point now);
  void Join(std::span<const int16_t> first, std::span<const int16_t> second);
  size_t Frames(std::chrono::milliseconds time) const {
    return static_cast<size_t>(int64_t(rate_) * time.count() / 1000);
  }

  int32_t rate_ = 0;
  int16_t channels_ = 1;
  size_t hold_ = 0;       // frames
  size_t alignWait_ = 0;  // frames
  SourceLayout layout_ = SourceLayout::Mix;
  float gain1_ = 1.0f;
  float gain2_ = 1.0f;
  std::unique_ptr<DriftCorrector> corrector_;
  std::vector<int16_t> held_;   // the first source's frames not yet joined
  std::vector<int16_t> leadIn_;  // the second's frames for the held ones at the alignment
  size_t leadInUsed_ = 0;        // frames of it joined
  std::vector<int16_t> ready_;  // joined, not yet taken
  uint64_t firstIn_ = 0;        // frames the first source delivered so far
  uint64_t firstLost_ = 0;      // and lost
  uint64_t secondIn_ = 0;       // frames of the second before the alignment (delivered and lost)
  uint64_t emitted_ = 0;        // first-source frames joined so far
  uint64_t firstCount_ = 0;     // frames each source delivered or lost since the start
  uint64_t secondCount_ = 0;
  int64_t alignedAt_ = 0;  // the first's frame at which the second's began, as aligned
  bool settled_ = false;
  std::vector<int64_t> startsApart_;  // usec, second's start less first's, before the settle
  std::vector<Skip> skips_;     // gaps of the first the joining has not reached
  StreamStart firstStart_;
  std::vector<int16_t> early_;  // the second's frames before the alignment
  StreamStart secondStart_;
  bool aligned_ = false;
  bool lost_ = false;
  uint64_t missing_ = 0;
  uint64_t missingSeen_ = 0;  // the corrector's count already taken
  uint64_t saturated_ = 0;
  Clock::time_point firstEnd_{};  // when each source's latest frame was captured
  Clock::time_point secondEnd_{};
  std::vector<int16_t> scratch_;
};
