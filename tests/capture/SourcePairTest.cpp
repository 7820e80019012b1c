// Two sources joined into one take, with simulated deliveries: the second starts later or
// earlier than the first and its blocks come in their own rhythm; the join lines them up by the
// capture times their devices' clocks give (or, before a device tells, by the arrivals), puts each
// where its layout says at its level, and keeps them in place across a gap of either source.
#include "capture/SourcePair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using Clock = SourcePair::Clock;
constexpr int32_t kRate = 8000;

Clock::time_point At(double seconds) {
  return Clock::time_point(std::chrono::microseconds(int64_t(1e9 + seconds * 1e6)));
}

// A source that hears clicks at the same true times as the other: every half second from 0.25 s.
class Source {
 public:
  // Captures from `start` s (true time) on, in blocks of `block` frames, each handed over
  // `delay` s after its last frame (plus up to 4 ms of jitter); what was captured in the first
  // `backlog` s comes all at once after it. Its device's clock is off by up to 2 ms either way;
  // `clock` false: it has none.
  Source(double start, size_t block, double delay, unsigned seed, bool clock = true, double backlog = 0)
      : start_(start), block_(block), delay_(delay), backlog_(backlog), clock_(clock), random_(seed) {}

  size_t Block() const { return block_; }
  double NextArrival() const {
    const double end = start_ + double(captured_ + block_) / kRate;
    return std::max(end + delay_ + jitter_, start_ + backlog_);
  }
  // When the next block's first frame was captured, as the source can tell.
  SourcePair::Captured Captured() const {
    if (!clock_) return {At(NextArrival() - double(block_) / kRate), false};
    return {At(start_ + double(captured_) / kRate + clockError_), true};
  }
  std::vector<int16_t> Take() {
    std::vector<int16_t> out(block_);
    for (size_t i = 0; i < block_; ++i) {
      const double t = start_ + double(captured_ + i) / kRate;  // true time of the frame
      const double sinceClick = std::fmod(t - 0.25, 0.5);
      out[i] = t >= 0.25 && sinceClick >= 0 && sinceClick < 0.002 ? 20000 : 0;
    }
    captured_ += block_;
    jitter_ = std::uniform_real_distribution<double>(0, 0.004)(random_);
    clockError_ = std::uniform_real_distribution<double>(-0.002, 0.002)(random_);
    return out;
  }
  // Frames captured but never delivered.
  void Lose(size_t frames) { captured_ += frames; }
  // From now on its blocks are handed over `delay` s after their last frame.
  void Delay(double delay) { delay_ = delay; }

 private:
  double start_;
  size_t block_;
  double delay_;
  double backlog_;
  bool clock_;
  std::mt19937 random_;
  uint64_t captured_ = 0;
  double jitter_ = 0;
  double clockError_ = 0;
};

struct Take {
  std::vector<int16_t> left, right;  // the split take's channels
  uint64_t missing = 0;
};

// Both sources for `seconds`, each block handed in when it arrives; `trouble` runs before each.
Take Record(Source& first, Source& second, double seconds,
           const std::function<void(SourcePair&, Source&, Source&, double)>& trouble = {}) {
  SourcePair pair;
  EXPECT_TRUE(pair.Start(kRate, 1, SourceLayout::Split, 1.0, 1.0, second.Block()));
  std::vector<int16_t> out;
  Take run;
  double now = 0;
  while (now < seconds) {
    const bool firstNext = first.NextArrival() <= second.NextArrival();
    now = firstNext ? first.NextArrival() : second.NextArrival();
    if (trouble) trouble(pair, first, second, now);
    if (firstNext) {
      const SourcePair::Captured captured = first.Captured();
      pair.First(first.Take(), captured);
      pair.Take(out, false);
      run.missing += pair.TakeMissing();
    } else {
      const SourcePair::Captured captured = second.Captured();
      pair.Second(second.Take(), captured);
    }
  }
  pair.Take(out, true);
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    run.left.push_back(out[i]);
    run.right.push_back(out[i + 1]);
  }
  return run;
}

std::vector<size_t> Clicks(const std::vector<int16_t>& x) {
  std::vector<size_t> at;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] > 10000) {
      at.push_back(i);
      i += kRate / 4;
    }
  return at;
}

// Every click of the first has the second's within 5 ms; clicks in the last `tail` frames (the
// second's last block, in flight at the stop) are not judged.
void ExpectAligned(const Take& run, size_t tail = 0) {
  const auto left = Clicks(run.left), right = Clicks(run.right);
  ASSERT_GE(left.size(), 10u);
  size_t judged = 0;
  for (size_t l : left) {
    if (l + tail >= run.left.size()) continue;
    const auto nearest = std::min_element(right.begin(), right.end(), [&](size_t a, size_t b) {
      return std::labs(long(a) - long(l)) < std::labs(long(b) - long(l));
    });
    ASSERT_NE(nearest, right.end());
    EXPECT_LE(std::labs(long(*nearest) - long(l)), long(0.005 * kRate)) << "click at frame " << l;
    ++judged;
  }
  EXPECT_GE(judged, 5u);
}

struct StartCase {
  const char* name;
  double secondStart;  // s after the first's
  size_t firstBlock, secondBlock;
  double firstDelay, secondDelay;
  bool clocks = true;       // the devices tell their clocks
  double backlog = 0;       // s of the second's start that come at once
};

TEST(SourcePair, StreamsThatStartApartLineUp) {
  const StartCase cases[] = {
      {"second later", 0.080, 464, 464, 0.002, 0.002},
      {"second earlier", -0.120, 464, 464, 0.002, 0.002},
      {"different blocks", 0.030, 464, 160, 0.002, 0.002},
      {"second's blocks come later", 0.010, 464, 464, 0.002, 0.060},
      {"long blocks (a low rate)", 0.050, 5120, 5120, 0.002, 0.002},
      {"the second's first 0.6 s come at once", 0.020, 464, 464, 0.002, 0.002, true, 0.6},
      {"no device clocks: by the arrivals", 0.080, 464, 464, 0.002, 0.002, false},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    Source first(0.0, c.firstBlock, c.firstDelay, 1, c.clocks);
    Source second(c.secondStart, c.secondBlock, c.secondDelay, 2, c.clocks, c.backlog);
    const Take run = Record(first, second, 12.0);
    ExpectAligned(run, 2 * c.secondBlock);
    EXPECT_NEAR(double(run.left.size()), 12.0 * kRate, 0.2 * kRate);
    EXPECT_EQ(run.left.size(), run.right.size());
    EXPECT_EQ(run.missing, 0u) << "the second's blocks all came in time";
  }
}

TEST(SourcePair, GapsOfEitherSourceKeepTheRestInPlace) {
  // The first loses 0.3 s at 4 s, the second 0.15 s at 7 s: each reported by its recorder.
  Source first(0.0, 464, 0.002, 3), second(0.05, 464, 0.002, 4);
  bool firstLost = false, secondLost = false;
  const Take run = Record(first, second, 12.0, [&](SourcePair& pair, Source& a, Source& b, double now) {
    if (!firstLost && now > 4.0) {
      firstLost = true;
      a.Lose(kRate * 3 / 10);
      pair.FirstGap(kRate * 3 / 10);
    }
    if (!secondLost && now > 7.0) {
      secondLost = true;
      b.Lose(kRate * 15 / 100);
      pair.SecondGap(kRate * 15 / 100);
    }
  });
  ExpectAligned(run);
  EXPECT_EQ(run.missing, 0u) << "a reported gap is no missing input";
}

// A busy machine holds one server stream's blocks back behind the other's by far more than the
// hold, for seconds: the server kept them, so nothing is missing and the clicks stay together.
TEST(SourcePair, ASecondHeldBackForSecondsLosesNothing) {
  const struct {
    const char* name;
    double late;
  } cases[] = {{"0.6 s", 0.6}, {"2 s", 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Source first(0.0, 464, 0.002, 8), second(0.01, 464, 0.002, 9);
    const Take run = Record(first, second, 14.0, [&](SourcePair&, Source&, Source& b, double now) {
      b.Delay(now > 6.0 && now < 9.0 ? c.late : 0.002);
    });
    ExpectAligned(run, 2 * 464);
    EXPECT_EQ(run.missing, 0u) << "the second's blocks all came, late";
  }
}

TEST(SourcePair, ASecondThatNeverComesIsSilenceAndCountedAsMissing) {
  SourcePair pair;
  ASSERT_TRUE(pair.Start(kRate, 1, SourceLayout::Mix, 1.0, 1.0, 464));
  Source first(0.0, 464, 0.002, 5);
  std::vector<int16_t> out;
  uint64_t missing = 0;
  for (double now = 0; now < 5.0; now = first.NextArrival()) {
    const SourcePair::Captured captured = first.Captured();
    pair.First(first.Take(), captured);
    pair.Take(out, false);
    missing += pair.TakeMissing();
  }
  // The first waits a while for the second, then goes on alone.
  EXPECT_GE(out.size(), size_t(3 * kRate));
  EXPECT_EQ(missing, out.size());
  pair.Take(out, true);
  EXPECT_NEAR(double(out.size()), 5.0 * kRate, 0.1 * kRate);
}

// Each source's channels hold a steady level; the joined frame that comes out at the end.
struct JoinCase {
  SourceLayout layout;
  int16_t channels;
  double gain2;
  std::vector<int16_t> first, second, joined;
  uint64_t saturated;
};

// Each layout at the levels given, the mix held at full scale rather than wrapped.
TEST(SourcePair, EachLayoutPutsEachSourceWhereItBelongs) {
  const JoinCase cases[] = {
      {SourceLayout::Mix, 2, 0.5, {1000, 30000}, {2000, 20000}, {2000, 32767}, 1},
      {SourceLayout::Split, 2, 1.0, {1000, 3000}, {-500, -700}, {2000, -600}, 0},
      {SourceLayout::Files, 2, 1.0, {1, 2}, {3, 4}, {1, 2, 3, 4}, 0},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(int(c.layout));
    SourcePair pair;
    ASSERT_TRUE(pair.Start(kRate, c.channels, c.layout, 1.0, c.gain2, 400));
    // Two seconds of the same frame on each side: the start is judged and the lead-in is past.
    const size_t block = 400;
    std::vector<int16_t> a, b;
    for (size_t i = 0; i < block; ++i) {
      a.insert(a.end(), c.first.begin(), c.first.end());
      b.insert(b.end(), c.second.begin(), c.second.end());
    }
    std::vector<int16_t> out;
    for (int k = 1; k <= 40; ++k) {
      pair.Second(b, {At(k * 0.05), true});
      pair.First(a, {At(k * 0.05 + 0.001), true});
    }
    pair.Take(out, false);
    ASSERT_GT(out.size(), c.joined.size());
    EXPECT_EQ(size_t(pair.StreamChannels()), c.joined.size());
    // The second passes the clock correction's resampler: a level may move by a step.
    for (size_t i = 0; i < c.joined.size(); ++i)
      EXPECT_NEAR(out[out.size() - c.joined.size() + i], c.joined[i], 2) << "sample " << i;
    EXPECT_EQ(pair.Saturated() > 0, c.saturated > 0);
  }
}

}  // namespace
