// A server stream's position and losses from the server's timing reports, with a simulated
// server: reports four times a second of what it wrote into the stream (in blocks, as a server
// hands input over), what the client took, and the source's latency. A client that takes its
// input late loses nothing; what the server skipped or dropped is a loss of its size, at its place.
#include "platform/audio/ServerTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using platform::ServerTimeline;
using platform::TimingReport;
using platform::WaveInGap;

constexpr uint32_t kRate = 48000;
constexpr int64_t kEveryUsec = 250000;

// The server's side of one stream: the frames its source captured by each moment, and what it
// does with them. Times in microseconds from the stream's start.
struct Server {
  double rate = kRate;                  // the source's true rate
  int64_t block = 1024;                 // frames it hands over at a time
  std::function<uint64_t(int64_t)> written;  // frames in the stream at a time; default: all captured
  std::function<int64_t(int64_t)> captureDelay = [](int64_t) { return 0; };
  std::function<uint64_t(int64_t)> skipped = [](int64_t) { return 0; };  // read index jumped over

  uint64_t Captured(int64_t usec) const { return static_cast<uint64_t>(rate * static_cast<double>(usec) / 1e6); }
  uint64_t Written(int64_t usec) const {
    const uint64_t w = written ? written(usec) : Captured(usec);
    return w / static_cast<uint64_t>(block) * static_cast<uint64_t>(block);
  }
};

struct Outcome {
  std::vector<WaveInGap> losses;
  uint64_t lost = 0;
  std::vector<std::pair<int64_t, platform::WaveInClockPoint>> clocks;  // at report times
};

// Reports for `seconds`; the client takes everything written up to `behind` frames before
// each report (a backlog it has not read), and its place is what it took plus the losses found
// that it has reached.
Outcome Simulate(const Server& server, double seconds, uint64_t behind = 0) {
  ServerTimeline timeline(kRate);
  timeline.Start();
  Outcome run;
  std::vector<WaveInGap> ahead;
  uint64_t taken = 0, position = 0, aheadFrames = 0;
  for (int64_t at = kEveryUsec; at <= static_cast<int64_t>(seconds * 1e6); at += kEveryUsec) {
    const uint64_t written = server.Written(at);
    const uint64_t skipped = server.skipped(at);
    const uint64_t readable = written > skipped + behind ? written - skipped - behind : 0;
    // The client takes what it can, reaching the losses ahead as it goes.
    while (taken < readable) {
      uint64_t n = readable - taken;
      if (!ahead.empty()) n = std::min(n, ahead.front().atFrame - std::min(ahead.front().atFrame, position));
      taken += n;
      position += n;
      while (!ahead.empty() && ahead.front().atFrame <= position) {
        position += ahead.front().frames;
        aheadFrames -= ahead.front().frames;
        ahead.erase(ahead.begin());
      }
      if (n == 0 && !ahead.empty()) break;
    }
    TimingReport r;
    r.atUsec = at;
    r.written = written;
    r.read = taken + skipped;
    r.captureDelay = server.captureDelay(at);
    timeline.Report(r, taken, position, aheadFrames);
    for (const WaveInGap& g : timeline.TakeLosses()) {
      run.losses.push_back(g);
      ahead.push_back(g);
      aheadFrames += g.frames;
    }
    if (const auto clock = timeline.Clock()) run.clocks.emplace_back(at, *clock);
  }
  run.lost = timeline.Lost();
  return run;
}

// Seconds of frames.
double Sec(uint64_t frames) { return static_cast<double>(frames) / kRate; }

TEST(ServerTimeline, AStreamThatKeepsUpLosesNothingAndItsClockIsTheSource) {
  struct Case {
    const char* what;
    double rate;
    uint64_t behind;
  };
  const Case cases[] = {
      {"read as it comes", kRate, 0},
      {"read 20 s late", kRate, 20 * kRate},
      {"a source 0.1 % fast", kRate * 1.001, 0},
      {"a source 0.1 % slow", kRate * 0.999, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server server;
    server.rate = c.rate;
    const Outcome run = Simulate(server, 600, c.behind);
    EXPECT_TRUE(run.losses.empty());
    EXPECT_EQ(run.lost, 0u);
    ASSERT_FALSE(run.clocks.empty());
    // Each clock point: the frame the source captured at that time, within one block.
    for (const auto& [at, clock] : run.clocks) {
      const double truth = c.rate * static_cast<double>(clock.usec) / 1e6;
      ASSERT_NEAR(static_cast<double>(clock.frame), truth, 1024) << "at " << at / 1e6 << " s";
    }
  }
}

// Losses, each found once, of its size, at its place in the stream.
TEST(ServerTimeline, WhatTheServerSkippedOrDroppedIsALossAtItsPlace) {
  struct Case {
    const char* what;
    Server server;
    uint64_t behind;
    double lost;        // s
    double at;          // s of the stream, where the loss lies
  };
  Server skip;  // the read index jumps 30 s at 40 s, as when the client stalled
  skip.skipped = [](int64_t usec) { return usec >= 40000000 ? uint64_t(30) * kRate : 0; };
  Server drop;  // nothing written from 40 s to 46 s, then on from there: 6 s dropped
  drop.written = [](int64_t usec) {
    const uint64_t f = uint64_t(double(kRate) * double(usec) / 1e6);
    return usec < 40000000 ? f : usec < 46000000 ? uint64_t(40) * kRate : f - uint64_t(6) * kRate;
  };
  Server full = drop;  // the same, found while the client still reads a 20 s backlog
  const Case cases[] = {
      {"the read index jumps", skip, 0, 30.0, 40.0},
      {"the write index stands still", drop, 0, 6.0, 40.0},
      {"the write index stands still behind a backlog", full, 20 * kRate, 6.0, 40.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = Simulate(c.server, 120, c.behind);
    ASSERT_EQ(run.losses.size(), 1u);
    EXPECT_NEAR(Sec(run.losses[0].frames), c.lost, 0.05);
    EXPECT_NEAR(Sec(run.losses[0].atFrame), c.at, 0.3);
    EXPECT_NEAR(Sec(run.lost), c.lost, 0.05);
  }
}

// Time without frames that the server keeps and hands over later is no loss.
TEST(ServerTimeline, AStallTheServerAbsorbsIsNoLoss) {
  struct Case {
    const char* what;
    Server server;
  };
  Server held;  // the server stopped 20 s: its source holds what it captured meanwhile
  held.written = [](int64_t usec) {
    const uint64_t f = uint64_t(double(kRate) * double(usec) / 1e6);
    return usec >= 40000000 && usec < 60000000 ? uint64_t(40) * kRate : f;
  };
  held.captureDelay = [](int64_t usec) {
    return usec >= 40000000 && usec < 60000000 ? int64_t(double(kRate) * double(usec - 40000000) / 1e6) : 0;
  };
  Server late;  // a source that paused 0.8 s and then handed the time over at once
  late.written = [](int64_t usec) {
    const uint64_t f = uint64_t(double(kRate) * double(usec) / 1e6);
    return usec >= 40000000 && usec < 40800000 ? uint64_t(40) * kRate : f;
  };
  Server slowStart;  // a source that delivered nothing for its first two seconds
  slowStart.written = [](int64_t usec) {
    return usec < 2000000 ? 0 : uint64_t(double(kRate) * double(usec - 2000000) / 1e6);
  };
  for (const Case& c : {Case{"server stopped 20 s", held}, Case{"a source late by 0.8 s", late},
                        Case{"a slow start", slowStart}}) {
    SCOPED_TRACE(c.what);
    const Outcome run = Simulate(c.server, 120);
    EXPECT_TRUE(run.losses.empty());
    EXPECT_EQ(run.lost, 0u);
  }
}

}  // namespace
