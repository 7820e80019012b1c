// The second source of a two-source take kept on the first's clock, with simulated devices: two
// clocks 0.1 % apart, blocks of 10 to 100 ms delivered in independent bursts, each a little after
// its last frame was captured and now and then much later, as a sound server does, and each with
// its device's word on when its last frame was captured, off by up to 2 ms. The clocks are
// simulated: an hour passes in seconds.
#include "capture/DriftCorrector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "platform/codecs/ClockResampler.h"
#include "platform/system/ErrorDetail.h"

namespace {

using Clock = DriftCorrector::Clock;
constexpr double kPi = 3.14159265358979323846;

enum class Trouble { None, Late, LostReported, ClockStep };

// One source's trouble for `seconds` of true time from `from`: its blocks come only at the end
// (Late), or never, its recorder reporting the loss; or (ClockStep) its device's clock says from
// then on that its blocks were captured `seconds` later than they were.
struct Disturbance {
  bool first = false;
  Trouble trouble = Trouble::None;
  double from = 0;
  double seconds = 0;
};

// How a source's blocks come: their length (s, uniform between the two) and how long after their
// last frame was captured (a fixed latency, 0 to 4 ms more, and one in fifty up to 30 ms later).
struct Delivery {
  double shortest = 0.01;
  double longest = 0.1;
  double latency = 0;
  // The device's word on when a block was captured also strays slowly, this far (s) off and back
  // over `period` s, as a server's latency reports do: the errors come in runs.
  double wander = 0;
  double period = 20;
};

struct Scenario {
  Delivery firstBlocks;
  Delivery secondBlocks;
  int32_t rate = 8000;
  int16_t channels = 1;
  double firstError = 0;  // each device's clock: nominal rate x (1 + error)
  double secondError = 0;
  double seconds = 60;
  double hold = 0.2;  // s
  double settle = 0;   // s: how long the clocks are left to settle
  double realign = 0;  // s: when the second is put in its place once (Realign), if at all
  Disturbance disturbance;
};

// A device: captures at its own true rate and delivers blocks as a server does.
class SimulatedSource {
 public:
  struct Block {
    uint64_t from = 0;
    uint64_t frames = 0;
    double arrival = 0;   // true seconds
    double captured = 0;  // of its last frame, as the device's clock says
    bool lost = false;
  };

  SimulatedSource(int32_t rate, double error, Delivery delivery, uint32_t seed, Disturbance trouble)
      : rate_(rate), trueRate_(rate * (1 + error)), delivery_(delivery), random_(seed), trouble_(trouble) {
    Advance();
  }
  const Block& next() const { return next_; }
  double trueRate() const { return trueRate_; }

  void Advance() {
    std::uniform_int_distribution<uint64_t> size(static_cast<uint64_t>(rate_ * delivery_.shortest),
                                                 static_cast<uint64_t>(rate_ * delivery_.longest));
    std::uniform_real_distribution<double> unit(0, 1);
    Block b;
    b.from = end_;
    b.frames = size(random_);
    end_ += b.frames;
    const double captured = static_cast<double>(end_) / trueRate_;
    double delay = delivery_.latency + 0.004 * unit(random_);
    if (unit(random_) < 0.02) delay += 0.03 * unit(random_);
    b.arrival = std::max(lastArrival_, captured + delay);
    b.captured = captured + 0.002 * (2 * unit(random_) - 1) + delivery_.wander * std::sin(2 * kPi * captured / delivery_.period);
    if (trouble_.trouble == Trouble::ClockStep) {
      if (captured >= trouble_.from) b.captured += trouble_.seconds;
    } else if (trouble_.trouble != Trouble::None && captured >= trouble_.from &&
               captured < trouble_.from + trouble_.seconds) {
      if (trouble_.trouble == Trouble::Late)
        b.arrival = std::max(b.arrival, trouble_.from + trouble_.seconds + delay);
      else
        b.lost = true;
    }
    lastArrival_ = b.arrival;
    next_ = b;
  }

 private:
  int32_t rate_;
  double trueRate_;
  Delivery delivery_;
  std::mt19937 random_;
  Disturbance trouble_;
  uint64_t end_ = 0;
  double lastArrival_ = 0;
  Block next_;
};

// The second's sample at its own frame (the same in every channel).
using Content = std::function<int16_t(uint64_t frame, double trueRate)>;
// A pulled block: the first's frame its start stands for, and the samples.
using Sink = std::function<void(uint64_t firstFrame, std::span<const int16_t> samples)>;

struct Simulated {
  double firstRate = 0;  // true rates
  double secondRate = 0;
  size_t maxQueued = 0;
  uint64_t pulledTo = 0;  // the first's frame at the end of the last block pulled
};

// Runs both sources for the scenario's time, as the take would: every block of the second pushed
// as it arrives, every block of the first pulled for as it arrives.
Simulated Simulate(const Scenario& s, DriftCorrector& corrector, const Content& content, const Sink& sink) {
  const Disturbance none;
  const Disturbance& d = s.disturbance;
  SimulatedSource first(s.rate, s.firstError, s.firstBlocks, 11, d.first ? d : none);
  SimulatedSource second(s.rate, s.secondError, s.secondBlocks, 23, d.first ? none : d);
  const auto origin = Clock::time_point{} + std::chrono::hours(24);  // any
  auto at = [&](double t) {
    return origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
  };
  const auto ch = static_cast<size_t>(s.channels);
  Simulated run{first.trueRate(), second.trueRate(), corrector.Queued()};
  std::vector<int16_t> block;
  uint64_t unreported = 0;
  bool realigned = false;
  while (true) {
    const bool isFirst = first.next().arrival <= second.next().arrival;
    SimulatedSource& source = isFirst ? first : second;
    const SimulatedSource::Block b = source.next();
    if (b.arrival > s.seconds) break;
    source.Advance();
    if (isFirst) {
      if (s.realign > 0 && b.captured >= s.realign && !realigned) {
        realigned = true;
        // Where the clocks say the second belongs by now: it ran uncorrected until here.
        const double secondFrames = s.realign * second.trueRate();
        corrector.Realign(std::llround(secondFrames * first.trueRate() / second.trueRate() - secondFrames));
      }
      if (b.lost) {
        corrector.PullLost(b.frames);
        continue;
      }
      block.assign(b.frames * ch, 0);
      corrector.Pull(block, at(b.captured));
      sink(b.from, block);
      run.pulledTo = b.from + b.frames;
    } else {
      if (b.lost) {
        unreported += b.frames;
        continue;
      }
      if (unreported > 0) corrector.PushLost(unreported);  // as the recorder finds it
      unreported = 0;
      block.resize(b.frames * ch);
      for (uint64_t i = 0; i < b.frames; ++i)
        std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(i * ch), ch, content(b.from + i, second.trueRate()));
      EXPECT_TRUE(corrector.Push(block, at(b.captured)));
    }
    run.maxQueued = std::max(run.maxQueued, corrector.Queued());
  }
  return run;
}

// Clicks in the second at known true times: one a second.
constexpr double kMarkSpacing = 1.0;
constexpr int16_t kClick = 16000;

int16_t Marks(uint64_t frame, double trueRate) {
  const auto mark = std::llround(static_cast<double>(frame) / (trueRate * kMarkSpacing));
  return mark >= 1 && static_cast<uint64_t>(std::llround(static_cast<double>(mark) * kMarkSpacing * trueRate)) == frame
             ? kClick
             : int16_t{0};
}

// Finds the clicks in what Pull gave, as frames of the first's timeline.
class ClickFinder {
 public:
  ClickFinder(int16_t channels) : channels_(channels) {}
  void operator()(uint64_t firstFrame, std::span<const int16_t> samples) {
    const size_t frames = samples.size() / static_cast<size_t>(channels_);
    for (size_t i = 0; i < frames; ++i) {
      const uint64_t at = firstFrame + i;
      const int level = std::abs(samples[i * static_cast<size_t>(channels_)]);
      if (level > kClick / 4) {
        if (!open_ || level > peak_) {
          peak_ = level;
          peakAt_ = at;
        }
        open_ = true;
        lastLoud_ = at;
      } else if (open_ && at > lastLoud_ + 50) {
        found.push_back(peakAt_);
        open_ = false;
      }
    }
  }
  std::vector<uint64_t> found;

 private:
  int16_t channels_;
  bool open_ = false;
  int peak_ = 0;
  uint64_t peakAt_ = 0;
  uint64_t lastLoud_ = 0;
};

// How far each click landed from where the first's clock puts it, in ms, for the marks whose
// output time lies outside [skipFrom, skipTo) (s on the first's clock); NaN for one not found.
struct Landing {
  double markTime;
  double errorMs;
};
std::vector<Landing> Landings(const Scenario& s, const Simulated& run, const std::vector<uint64_t>& found, double skipFrom,
                              double skipTo) {
  std::vector<Landing> out;
  for (int m = 1; m * kMarkSpacing < s.seconds - 1; ++m) {
    const double t = m * kMarkSpacing;
    const double expected = t * run.firstRate + s.hold * s.rate;
    if (expected / s.rate >= skipFrom && expected / s.rate < skipTo) continue;
    if (expected + 100 > static_cast<double>(run.pulledTo)) break;  // not handed out yet
    double best = std::numeric_limits<double>::quiet_NaN();
    for (uint64_t f : found) {
      const double error = (static_cast<double>(f) - expected) * 1000.0 / s.rate;
      if (std::abs(error) < 500 && !(std::abs(error) >= std::abs(best))) best = error;
    }
    out.push_back({t, best});
  }
  return out;
}

double WorstMs(const std::vector<Landing>& landings) {
  double worst = 0;
  for (const auto& l : landings) worst = std::isnan(l.errorMs) ? INFINITY : std::max(worst, std::abs(l.errorMs));
  return worst;
}

// Every click found, and within `limitMs` of its place (`startMs` before `settled` s).
void ExpectLanded(const std::vector<Landing>& landings, double limitMs, double startMs = 0, double settled = 0) {
  ASSERT_FALSE(landings.empty());
  for (const auto& l : landings) {
    ASSERT_FALSE(std::isnan(l.errorMs)) << "the click at " << l.markTime << " s is missing";
    ASSERT_LE(std::abs(l.errorMs), l.markTime < settled ? startMs : limitMs) << "the click at " << l.markTime << " s";
  }
}

DriftCorrector Opened(const Scenario& s) {
  DriftCorrector corrector(s.rate, s.channels, static_cast<int32_t>(s.hold * s.rate), s.settle);
  EXPECT_TRUE(corrector.Open()) << platform::LastErrorDetail().ToString();
  return corrector;
}

// An hour of two clocks 0.1 % apart, either way round: every click within 5 ms of its place, the
// whole hour, no dropout from block jitter, and a queue that stays near the hold.
TEST(DriftCorrector, AnHourOfDriftStaysWithinFiveMilliseconds) {
  struct Case {
    double firstError, secondError;
  };
  for (const Case c : {Case{+0.0005, -0.0005}, Case{-0.0005, +0.0005}}) {
    SCOPED_TRACE(testing::Message() << "clocks " << c.firstError << ", " << c.secondError);
    Scenario s;
    s.firstError = c.firstError;
    s.secondError = c.secondError;
    s.seconds = 3600;
    DriftCorrector corrector = Opened(s);
    ClickFinder clicks(s.channels);
    const Simulated run = Simulate(s, corrector, Marks, std::ref(clicks));
    const auto landings = Landings(s, run, clicks.found, 0, 0);
    double late = 0;
    for (const auto& l : landings)
      if (l.markTime >= 60) late = std::max(late, std::abs(l.errorMs));
    double settled = 0;  // from when on every click is within 1 ms
    for (const auto& l : landings)
      if (!(std::abs(l.errorMs) <= 1.0)) settled = l.markTime;
    std::printf("clocks %+.4f %+.4f: worst click %.2f ms, after the first minute %.2f ms, within 1 ms after %.0f s; "
                "queue at most %zu frames (hold %d), correction %+.6f\n",
                c.firstError, c.secondError, WorstMs(landings), late, settled, run.maxQueued, corrector.Hold(),
                corrector.Correction());
    ExpectLanded(landings, 5.0);
    EXPECT_LE(clicks.found.size(), landings.size() + 1);  // nothing else sounds like a click (+ the last)
    EXPECT_EQ(corrector.MissingFrames(), 0u);
    EXPECT_EQ(corrector.DroppedFrames(), 0u);
    EXPECT_EQ(corrector.Steps(), 0);
    EXPECT_LE(run.maxQueued, static_cast<size_t>(corrector.Hold() + s.rate * 3 / 10));
    // The factor found is the clocks' ratio.
    EXPECT_NEAR(corrector.Correction(), run.firstRate / run.secondRate - 1, 2e-5);
    EXPECT_LT(std::abs(corrector.Offset()), s.rate * 0.001);
  }
}

// Other ways blocks come, for ten minutes each: both sources in blocks of one length (the
// recorder's ring at 44.1 kHz stereo: 58 ms; at 8 kHz mono: 0.64 s; longer still), long blocks
// against short ones, and the second's blocks always 40 ms later than its audio. Long blocks tell
// where the sources are only now and then: the clocks' ratio is known later, and until then the
// drift runs on.
TEST(DriftCorrector, KeepsTheAlignmentHoweverBlocksCome) {
  struct Case {
    const char* what;
    Delivery first, second;
    double hold = 0.2;
    double startMs = 5;  // limit until `settled` s
    double settled = 0;
  };
  const Case cases[] = {
      {"equal blocks", {0.058, 0.058, 0}, {0.058, 0.058, 0}},
      {"long against short", {0.1, 0.1, 0}, {0.01, 0.02, 0}},
      {"short against long", {0.01, 0.02, 0}, {0.1, 0.1, 0}},
      {"the second 40 ms late", {0.01, 0.1, 0}, {0.01, 0.1, 0.04}},
      {"0.64 s blocks", {0.64, 0.64, 0}, {0.64, 0.64, 0}, 0.8, 10, 15},
      {"1.5 s blocks", {1.5, 1.5, 0}, {1.5, 1.5, 0}, 1.8, 12, 30},
  };
  for (const Case& c : cases) {
    for (const double error : {+0.001, -0.001}) {
      SCOPED_TRACE(testing::Message() << c.what << ", second clock " << error);
      Scenario s;
      s.firstBlocks = c.first;
      s.secondBlocks = c.second;
      s.secondError = error;
      s.seconds = 600;
      s.hold = c.hold;
      DriftCorrector corrector = Opened(s);
      ClickFinder clicks(s.channels);
      const Simulated run = Simulate(s, corrector, Marks, std::ref(clicks));
      const auto landings = Landings(s, run, clicks.found, 0, 0);
      double late = 0;
      for (const auto& l : landings)
        if (l.markTime >= c.settled) late = std::max(late, std::abs(l.errorMs));
      std::printf("%s, second clock %+.3f: worst click %.2f ms (%.2f ms from %.0f s on), queue at most %zu\n", c.what,
                  error, WorstMs(landings), late, c.settled, run.maxQueued);
      ExpectLanded(landings, 5.0, c.startMs, c.settled);
      EXPECT_EQ(corrector.MissingFrames(), 0u);
      EXPECT_EQ(corrector.DroppedFrames(), 0u);
      EXPECT_EQ(corrector.Steps(), 0);
    }
  }
}

// Two sources on one clock (two streams of one server): the ratio found is one, exactly, and
// the second is left alone: every click lands where it landed at 5 s, within a frame. The
// devices' words on their clocks may also stray by milliseconds for many seconds at a time, so
// that a stretch of the line leans like a drift: then the ratio found in the end is still one, and
// the clicks stay within how far the clocks strayed.
TEST(DriftCorrector, OneClockIsLeftAlone) {
  struct Case {
    double error;
    double firstWander, secondWander;  // s
  };
  for (const Case c : {Case{0.0, 0, 0}, Case{0.0003, 0, 0}, Case{0.0, 0, 0.003}, Case{0.0003, 0.002, 0.004}}) {
    SCOPED_TRACE(testing::Message() << "clock " << c.error << ", wander " << c.firstWander << ", " << c.secondWander);
    Scenario s;
    s.firstError = s.secondError = c.error;
    s.firstBlocks.wander = c.firstWander;
    s.firstBlocks.period = 37;
    s.secondBlocks.wander = c.secondWander;
    s.secondBlocks.period = 23;
    s.seconds = 600;
    DriftCorrector corrector = Opened(s);
    ClickFinder clicks(s.channels);
    const Simulated run = Simulate(s, corrector, Marks, std::ref(clicks));
    const auto landings = Landings(s, run, clicks.found, 0, 0);
    ExpectLanded(landings, 2.0 + 1000 * (c.firstWander + c.secondWander));
    double atFive = 0, wander = 0;
    for (const auto& l : landings) {
      if (l.markTime == 5) atFive = l.errorMs;
      if (l.markTime >= 5) wander = std::max(wander, std::abs(l.errorMs - atFive));
    }
    std::printf("one clock %+.4f: worst click %.2f ms, wander after 5 s %.3f ms, correction %g\n", c.error,
                WorstMs(landings), wander, corrector.Correction());
    EXPECT_LE(wander, 1000.0 * (1.0 / s.rate + 2 * (c.firstWander + c.secondWander)));
    EXPECT_EQ(corrector.Correction(), 0.0);
  }
}

// The clocks settle for 5 s, the second running uncorrected meanwhile; then the second is put
// where they say it belongs, once (Realign). From there it stays in place while the ratio is
// found: the correction turns about that place, not about the take's start.
TEST(DriftCorrector, TheSecondStaysWhereTheSettledClocksPutIt) {
  for (const double error : {+0.001, -0.001, +0.0003}) {
    SCOPED_TRACE(error);
    Scenario s;
    s.secondError = error;
    s.seconds = 120;
    s.settle = 5;
    s.realign = 5;
    DriftCorrector corrector = Opened(s);
    ClickFinder clicks(s.channels);
    const Simulated run = Simulate(s, corrector, Marks, std::ref(clicks));
    const auto landings = Landings(s, run, clicks.found, 0, 5.5);
    double late = 0;
    for (const auto& l : landings)
      if (l.markTime >= 30) late = std::max(late, std::abs(l.errorMs));
    std::printf("settled at 5 s, second clock %+.4f: worst click after 5 s %.2f ms, after 30 s %.2f ms\n", error,
                WorstMs(landings), late);
    ExpectLanded(landings, 1.0, 1000 * std::abs(error) * 10, 30);
  }
}

// The second stalls or loses input, the first stalls or loses input, for 2 s: afterwards every click
// is in place again, the silence and the dropped frames are counted, and the queue stays bounded.
// A step of 60 ms or 12 ms in either device's clock moves nothing that is heard.
TEST(DriftCorrector, StallsAndLossesKeepTheAlignment) {
  struct Case {
    const char* what;
    Disturbance trouble;
    double settle;  // s after the trouble until the clicks are in place again
    bool missing, dropped;
    int32_t steps;
  };
  const double from = 20, length = 2;
  const Case cases[] = {
      {"second late", {false, Trouble::Late, from, length}, 0.3, true, true, 0},
      {"second lost, reported", {false, Trouble::LostReported, from, length}, 0.3, true, false, 0},
      {"second's clock steps", {false, Trouble::ClockStep, from, 0.06}, 0, false, false, 1},
      {"second's clock steps a little", {false, Trouble::ClockStep, from, 0.012}, 0, false, false, 1},
      {"first late", {true, Trouble::Late, from, 1.5}, 0.3, false, false, 0},
      {"first late beyond the queue", {true, Trouble::Late, from, 3}, 1.8, true, true, 0},
      {"first lost, reported", {true, Trouble::LostReported, from, length}, 0.3, false, true, 0},
      {"first's clock steps", {true, Trouble::ClockStep, from, 0.06}, 0, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.firstError = 0.0004;
    s.secondError = -0.0006;
    s.disturbance = c.trouble;
    DriftCorrector corrector = Opened(s);
    ClickFinder clicks(s.channels);
    const Simulated run = Simulate(s, corrector, Marks, std::ref(clicks));
    const double to = c.trouble.from + c.trouble.seconds + c.settle;
    const auto landings = Landings(s, run, clicks.found, c.trouble.from, to);
    std::printf("%s: worst click %.2f ms, missing %llu, dropped %llu, steps %d, queue at most %zu\n", c.what,
                WorstMs(landings), static_cast<unsigned long long>(corrector.MissingFrames()),
                static_cast<unsigned long long>(corrector.DroppedFrames()), corrector.Steps(), run.maxQueued);
    ExpectLanded(landings, 5.0);
    EXPECT_EQ(corrector.MissingFrames() > 0, c.missing);
    EXPECT_EQ(corrector.DroppedFrames() > 0, c.dropped);
    EXPECT_EQ(corrector.Steps(), c.steps);
    EXPECT_LE(run.maxQueued, static_cast<size_t>(corrector.Hold() + s.rate * 2));
  }
}

// The second silent for 2 s, its input then delivered late: the silence handed out is counted as
// missing, and as much of its late input is dropped.
TEST(DriftCorrector, StallCountsTheSilenceItGave) {
  Scenario s;
  s.secondError = 0.001;
  s.disturbance = {false, Trouble::Late, 20, 2};
  DriftCorrector corrector = Opened(s);
  Simulate(s, corrector, Marks, [](uint64_t, std::span<const int16_t>) {});
  // 2 s of nothing less the hold, give or take a block.
  const double missing = static_cast<double>(corrector.MissingFrames()) / s.rate;
  EXPECT_NEAR(missing, 2 - s.hold, 0.15);
  EXPECT_NEAR(static_cast<double>(corrector.DroppedFrames()), static_cast<double>(corrector.MissingFrames()), s.rate * 0.01);
}

// A 1 kHz tone through it, clocks 0.1 % apart: every half second has the tone's frequency on the
// first's clock and its level, from the start on; no wobble from the blocks' jitter.
TEST(DriftCorrector, ToneKeepsItsPitchAndLevel) {
  for (const double secondError : {+0.001, -0.001}) {
    SCOPED_TRACE(secondError);
    Scenario s;
    s.rate = 16000;
    s.channels = 2;
    s.secondError = secondError;
    s.seconds = 120;
    constexpr double kTone = 1000, kAmplitude = 10000;
    DriftCorrector corrector = Opened(s);
    struct Segment {
      double at, hz, rms;
    };
    std::vector<Segment> segments;
    std::vector<double> left;
    uint64_t segmentAt = 0;
    auto measure = [&](uint64_t firstFrame, std::span<const int16_t> samples) {
      if (left.empty()) segmentAt = firstFrame;
      for (size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
      if (left.size() < static_cast<size_t>(s.rate / 2)) return;
      // Frequency from the first and last rising zero crossings, interpolated.
      double firstCross = -1, lastCross = -1, energy = 0;
      int crossings = 0;
      for (size_t i = 1; i < left.size(); ++i) {
        energy += left[i] * left[i];
        if (left[i - 1] < 0 && left[i] >= 0) {
          const double x = static_cast<double>(i - 1) + left[i - 1] / (left[i - 1] - left[i]);
          if (firstCross < 0) firstCross = x;
          lastCross = x;
          ++crossings;
        }
      }
      const double hz = crossings > 1 ? (crossings - 1) * s.rate / (lastCross - firstCross) : 0;
      segments.push_back({static_cast<double>(segmentAt) / s.rate, hz, std::sqrt(energy / (left.size() - 1))});
      left.clear();
    };
    Simulate(
        s, corrector,
        [&](uint64_t frame, double trueRate) {
          return static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * kPi * kTone * frame / trueRate)));
        },
        measure);
    const double rms = kAmplitude / std::sqrt(2.0);
    double worstHz = 0, worstSettledHz = 0, worstDb = 0;
    size_t measured = 0;
    for (size_t i = 1; i < segments.size(); ++i) {  // the first half second holds the lead-in
      const Segment& g = segments[i];
      if (g.at < s.hold + 0.1) continue;
      ++measured;
      worstHz = std::max(worstHz, std::abs(g.hz - kTone));
      if (g.at >= 30) worstSettledHz = std::max(worstSettledHz, std::abs(g.hz - kTone));
      worstDb = std::max(worstDb, std::abs(20 * std::log10(g.rms / rms)));
    }
    std::printf("tone, second clock %+.3f: pitch off by at most %.3f Hz (%.3f Hz after 30 s), level by %.3f dB\n",
                secondError, worstHz, worstSettledHz, worstDb);
    EXPECT_GT(measured, 200u);
    // Uncorrected the tone would be 1 Hz off; the start's correction stays below 0.2 % (3.5 cents).
    EXPECT_LT(worstHz, 2.0);
    EXPECT_LT(worstSettledHz, 0.1);
    EXPECT_LT(worstDb, 0.1);
    EXPECT_EQ(corrector.MissingFrames(), 0u);
  }
}

// The first's blocks before the second's first: the lead-in, then silence counted as missing;
// the second's first frames then stand for time already handed out and are dropped.
TEST(DriftCorrector, FirstPullBeforeAnyPush) {
  const auto now = Clock::now();
  DriftCorrector corrector(8000, 1, 100);
  ASSERT_TRUE(corrector.Open());
  EXPECT_EQ(corrector.Queued(), 100u);
  std::vector<int16_t> out(300, 7);
  EXPECT_EQ(corrector.Pull(out, now), 100u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
  EXPECT_EQ(corrector.MissingFrames(), 200u);

  const std::vector<int16_t> steady(1000, 1000);
  ASSERT_TRUE(corrector.Push(steady, now));
  EXPECT_EQ(corrector.DroppedFrames(), 200u);
  const size_t queued = corrector.Queued();
  EXPECT_GT(queued, 700u);  // what the resampler does not hold back yet
  std::vector<int16_t> next(queued);
  EXPECT_EQ(corrector.Pull(next, now), queued);
  EXPECT_NEAR(next[0], 1000, 2);  // the ramp-in before the second's start was dropped
  EXPECT_NEAR(next.back(), 1000, 2);
  EXPECT_EQ(corrector.Queued(), 0u);
}

// The starts lined up: a click at the second's frame 300 comes out that many frames earlier or
// later, and nothing dropped counts as lost.
TEST(DriftCorrector, AlignStartMovesTheSecondOnce) {
  for (const int64_t shift : {int64_t{120}, int64_t{-120}}) {
    SCOPED_TRACE(shift);
    const auto now = Clock::now();
    DriftCorrector corrector(8000, 1, 100);
    ASSERT_TRUE(corrector.Open());
    corrector.AlignStart(shift);
    std::vector<int16_t> block(2000, 0);
    block[300] = kClick;
    ASSERT_TRUE(corrector.Push(block, now));
    std::vector<int16_t> out(1500);
    EXPECT_EQ(corrector.Pull(out, now), out.size());
    const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
    EXPECT_EQ(peak, 100 + 300 - shift);
    EXPECT_EQ(corrector.MissingFrames(), 0u);
    EXPECT_EQ(corrector.DroppedFrames(), 0u);
  }
}

TEST(DriftCorrector, RefusesFormatsItCannotResample) {
  struct Case {
    int32_t rate;
    int16_t channels;
  };
  for (const Case c : {Case{8000, 0}, Case{8000, 3}, Case{0, 1}, Case{-8000, 2}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    platform::ClearLastErrorDetail();
    DriftCorrector corrector(c.rate, c.channels, 10);
    EXPECT_FALSE(corrector.Open());
    EXPECT_EQ(platform::LastErrorDetail().call, "swr_alloc_set_opts2");
    // Used all the same, it gives silence and never crashes.
    const std::vector<int16_t> block(64, 5);
    EXPECT_FALSE(corrector.Push(block, Clock::now()));
    std::vector<int16_t> out(64, 5);
    corrector.Pull(out, Clock::now());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
    corrector.PushLost(uint64_t{1} << 40);  // a nonsense report: no memory for it
    corrector.PullLost(uint64_t{1} << 40);
    EXPECT_LE(corrector.Queued(), 10u + 16000u);
  }
}

// The resampler gives (1 + correction) frames per frame, also for stereo; it refuses a factor
// out of range and keeps the one it had.
TEST(ClockResampler, StretchesByTheFactorAsked) {
  for (const int16_t channels : {int16_t{1}, int16_t{2}}) {
    for (const double correction : {-0.004, 0.0, 0.003}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << correction);
      platform::ClockResampler resampler(48000, channels);
      ASSERT_TRUE(resampler.Open()) << platform::LastErrorDetail().ToString();
      ASSERT_TRUE(resampler.SetCorrection(correction));
      std::vector<int16_t> block(1000 * static_cast<size_t>(channels));
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
      std::vector<int16_t> out;
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(resampler.Convert(block, out));
      const double produced = static_cast<double>(out.size() / static_cast<size_t>(channels) +
                                                  static_cast<size_t>(resampler.Held()));
      EXPECT_NEAR(produced, 100000 * (1 + correction), 2);
    }
  }
  platform::ClockResampler resampler(48000, 1);
  ASSERT_TRUE(resampler.Open());
  ASSERT_TRUE(resampler.SetCorrection(0.002));
  EXPECT_FALSE(resampler.SetCorrection(0.5));
  EXPECT_EQ(platform::LastErrorDetail().call, "swr_set_compensation");
  EXPECT_DOUBLE_EQ(resampler.Correction(), 0.002);
}

}  // namespace
