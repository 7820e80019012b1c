/*
 * Checks how lost input frames are merged into gaps, totalled, and worded for the event log and
 * the user. The calls run as in a take: Start sets the rate and clears earlier losses, Add reports
 * each loss by position and length, and Finish comes before the closing message is read.
 */
#include "capture/TakeGaps.h"

#include <gtest/gtest.h>

#include "platform/system/EventLog.h"

TEST(TakeGaps, TextsOfGapsAndLoss) {
  struct Case {
    uint64_t atFrame, frames;
    int32_t rate;
    const char* text;
  };
  // In the first case 2467 s is 41 min 7 s and 11025 / 44100 adds 250 ms; 5292 / 44100 is 120 ms.
  const Case cases[] = {
      {44100ull * 2467 + 11025, 5292, 44100, "gap of 120 ms at 0:41:07.250"},
      {0, 48, 48000, "gap of 1 ms at 0:00:00.000"},
      {96000ull * 3600 * 7 + 96, 96000, 96000, "gap of 1000 ms at 7:00:00.001"},
  };
  for (const auto& c : cases) EXPECT_EQ(TakeGaps::LogText(c.atFrame, c.frames, c.rate), c.text);
}

TEST(TakeGaps, CountsJoinsAndLogsEachGapOnce) {
  platform::ClearRecentEvents();
  TakeGaps gaps;
  gaps.Start(44100);
  EXPECT_EQ(gaps.LengthNote(), "");
  EXPECT_EQ(gaps.StopMessage(), "");
  gaps.Add(44100, 4410);
  gaps.Add(44100 + 4410, 4410);  // follows on: the same gap
  EXPECT_EQ(gaps.Count(), 1);
  gaps.Add(441000, 4410);
  gaps.Add(882000, 0);  // nothing lost, no gap
  EXPECT_EQ(gaps.Count(), 2);
  EXPECT_EQ(gaps.LostFrames(), 3u * 4410u);
  EXPECT_EQ(gaps.LengthNote(), " (丢失 0.3 秒)");
  gaps.Finish();
  EXPECT_EQ(gaps.StopMessage(), "录音中有 2 处中断, 共丢失 0.3 秒。");
  std::vector<std::string> logged;
  for (const auto& e : platform::RecentEvents()) logged.push_back(e.text);
  EXPECT_EQ(logged, (std::vector<std::string>{"gap of 200 ms at 0:00:01.000", "gap of 100 ms at 0:00:10.000"}));
  // A loss below a tenth of a second is not shown as none.
  gaps.Start(44100);
  // 100 frames last about 2 ms, and the 13230 frames lost in the earlier take must not count here.
  gaps.Add(0, 100);
  EXPECT_EQ(gaps.LengthNote(), " (丢失 0.1 秒)");
}
