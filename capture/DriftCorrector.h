#pragma once
// The second source of a take kept on the first source's clock. Two devices run on two clocks
// that differ by up to a few tenths of a percent; left alone, the second slides by seconds an
// hour. Its blocks are resampled continuously (ClockResampler) and handed out, as many frames as
// the first delivered, when the first's block arrives.
//
// The alignment is the one the two streams start with (AlignStart evens out their start times):
// the second's n-th frame belongs at the first's frame where the first stood when the second
// captured it. Each block comes with the time its device captured its last frame, by the device's
// own clock (the sound server's timing, ALSA's timestamps), not when it happened to arrive: a
// block that comes late, or a burst after a stall, moves nothing. Where each source stands at a
// moment is the frames it delivered up to its latest block plus what it captured since (or less
// what it captured after, when its latest block is younger). Every half second gives one point
// (the median of that time's blocks), and a line through the points of the last ten minutes gives
// the ratio of the two clocks from the frames both delivered. The resampler's factor is that
// ratio, fed forward, times a gentle pull of the second's next frame towards its place on the line
// (time constant 3 s at the start, 10 s once the ratio is known): it changes every half second by
// what the line learnt, so the pitch does not wobble. The first three seconds run uncorrected
// while the line forms. Two sources on one clock (two streams of one server) give a ratio of one
// to within its error: then the factor is exactly one and the two are left alone. The clocks'
// words stray in runs (a server's latency reports), so the error counts neighbouring points as
// alike, and a lean of the line by less than a few times their scatter is no ratio.
//
// The second's audio comes out `hold` frames late: blocks of the second arrive up to a block
// length after the first's block for the same time, and must be there when the first's block is
// written. The first's audio must be delayed by the same `hold` (SourcePair holds it back) for
// the two to line up. The first `hold` frames handed out are the lead-in (silence).
//
// Loss and stalls keep the alignment; silence goes in only for input that is not there:
// - the second delivers nothing for a while: Pull gives silence for what is missing and counts
//   it; the second's frames that arrive later for time already handed out are dropped (counted),
//   so that what follows them is in place. A loss its recorder reports (PushLost) is silence at
//   once.
// - the second runs ahead (the first stalls or lost input): the queue holds at most `hold` + 2 s;
//   beyond it the oldest frames are dropped and counted, and silence puts the rest back in place
//   once the first has caught up. When the first's loss is reported (PullLost) the second's frames
//   for that time are dropped at once.
// - a step in a device's clock that no reported loss explains (points more than 6 ms off the line,
//   twice in a row at one level) moves the line, not the audio: no silence goes in for it. Late blocks move nothing, as
//   their clocks say when they were captured.
// The clocks of a stream that has just begun are not to be trusted at once (a server renegotiates
// its latencies for seconds): the line forms from `settle` seconds of the first on, and Realign
// then puts the second where the settled clocks say, once. The ratio then moves the second on from
// that place, not from the take's start.
//
// All calls on one thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "platform/codecs/ClockResampler.h"
#include "platform/system/Clock.h"

class DriftCorrector {
 public:
  using Clock = platform::SteadyClock;

  // `rate` of both sources (frames per second), `channels` 1 or 2 (the second's, as pushed and
  // pulled; Open refuses others), `hold` in frames: at least the second's longest block plus how
  // much later the second's blocks arrive than the first's for the same time; `settle` in seconds
  // of the first: how long its clocks are left to settle.
  DriftCorrector(int32_t rate, int16_t channels, int32_t hold, double settle = 0);

  // Loads FFmpeg and sets the resampler up; false with the failing call's detail recorded.
  bool Open();

  // Lines the two streams' starts up, once, before the first Push: the second's stream begins
  // `frames` frames before the first's (from the streams' latencies), and its first `frames`
  // frames are dropped; negative, it begins later and silence stands in for the difference.
  void AlignStart(int64_t frames);

  // The second belongs `frames` frames later than it stands (negative: earlier): silence goes in,
  // or its frames go, once; the line forms anew from here.
  void Realign(int64_t frames);

  // The second's block (whole frames), whose last frame its device captured at `captured`. False
  // when the resampler failed (its detail recorded): the block counts as lost input.
  bool Push(std::span<const int16_t> block, Clock::time_point captured);
  // The second's recorder lost `frames` frames here (a reported gap): silence takes their place.
  void PushLost(uint64_t frames);

  // The second's audio on the first's clock for the first's block of out.size() / channels frames
  // whose last frame was captured at `captured`: fills all of `out`. Returns the frames that were there (the
  // second's, the lead-in, silence standing in for a loss); the rest is silence for the second's
  // frames that had not come (counted in MissingFrames; they are dropped if they come later).
  size_t Pull(std::span<int16_t> out, Clock::time_point captured);
  // The first's recorder lost `frames` frames (a reported gap): the second's frames for that time
  // are dropped.
  void PullLost(uint64_t frames);

  // The resampler's current factor less one: output frames per input frame - 1.
  double Correction() const { return resampler_.Correction(); }
  // Frames waiting to be pulled, on the first's clock (the lead-in included).
  size_t Queued() const { return (queue_.size() - head_) / static_cast<size_t>(channels_); }
  int32_t Hold() const { return hold_; }
  // Silence standing in for the second's input that Pull lacked (not PushLost's).
  uint64_t MissingFrames() const { return missing_; }
  // The second's frames thrown away: late for time already handed out, for time the first lost,
  // or beyond the queue's limit.
  uint64_t DroppedFrames() const { return dropped_; }
  // How many steps in the devices' clocks the line moved with.
  int32_t Steps() const { return steps_; }
  // How far the second's next frame is from its place, in frames on the first's clock, when last
  // steered (every half second); 0 until the ratio is known.
  double Offset() const { return lastOffset_; }

 private:
  // Positions of both sources at one moment: frames of each timeline (losses included).
  struct Point {
    double second = 0;
    double first = 0;
    int32_t segment = 0;  // the stretch of the line between steps of a clock
  };
  struct Sampled {
    Point at;
    double gap = 0;  // first - second
  };

  bool Fresh(double since, size_t frames) const;
  void Sample(Clock::time_point at);
  void Tick(Clock::time_point at);
  void CloseWindow();
  void Fit();
  void Steer();
  double Target() const;
  void Produce(std::span<const int16_t> frames);
  uint64_t Silence(uint64_t frames);  // returns the frames queued (beyond those owed)
  void DropQueued(size_t frames);
  size_t Limit() const;  // most frames queued
  double Level() const;

  const int32_t rate_;
  const int16_t channels_;
  const int32_t hold_;
  const double settle_;  // frames of the first
  platform::ClockResampler resampler_;
  std::vector<int16_t> scratch_;  // the resampler's output of one block

  std::vector<int16_t> queue_;  // samples from head_ on wait to be pulled
  size_t head_ = 0;
  uint64_t owed_ = 0;  // frames given as silence that the second's next frames stood for
  uint64_t pendingSilence_ = 0;
  uint64_t skip_ = 0;  // the second's frames from before the first's start, still to drop  // silence owed to the second's place, once the queue has room

  // Timelines: frames of each source delivered or lost (reported or found).
  double firstLine_ = 0;
  double secondLine_ = 0;
  bool pulled_ = false;
  bool pushed_ = false;
  bool firstLost_ = false;  // a loss reported since the source's last block
  bool secondLost_ = false;
  Clock::time_point lastPull_;
  Clock::time_point lastPush_;
  size_t lastPullFrames_ = 0;
  size_t lastPushFrames_ = 0;

  // The current half second: where both sources were at each block's capture.
  bool windowOpen_ = false;
  Clock::time_point windowEnd_;
  std::vector<Sampled> samples_;
  std::optional<Point> candidate_;  // a point off the last by a step, not taken in yet
  int32_t segment_ = 0;

  // The line through the windows' points (first = slope * second + intercept), ten minutes long.
  std::deque<Point> history_;
  std::vector<double> residuals_;  // for the fit's median
  bool fromStart_ = true;  // history_ still begins at the start
  bool lineKnown_ = false;  // enough of it to steer by
  double slope_ = 1;
  double intercept_ = 0;
  // The line as the points lie, also while its ratio is held at one: a step in a clock is a point
  // off this one, so a drift not yet taken for one is not taken for steps.
  double seenSlope_ = 1;
  double seenIntercept_ = 0;
  double bias_ = 0;  // how far the clocks put the aligned sources apart, at the alignment
  double anchor_ = 0;  // the second's timeline where the two were aligned: the line turns about it
  double lastOffset_ = 0;

  uint64_t missing_ = 0;
  uint64_t dropped_ = 0;
  int32_t steps_ = 0;
};
