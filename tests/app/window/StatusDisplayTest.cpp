// Status texts, channel peaks, the meter bar and its gradient, and the peak smoother.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window/StatusDisplay.h"
#include "app/clsSmooth.h"
#include "platform/desktop/modDraw.h"
#include "platform/desktop/PictureBox.h"
#include "visual/clsDraw.h"

using namespace StatusDisplay;

namespace {

TEST(StatusDisplayTest, SizeTextUnitsAndRounding) {
  struct Case {
    double size;
    const char* text;
  };
  const Case cases[] = {
      {-1, ""},
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {2560, "3 KB"},  // 2.5 KB, halves away from zero
      {1048575, "1024 KB"},
      {1048576, "1.0 MB"},
      {1310720, "1.3 MB"},  // 1.25 MB
      {1073741823, "1024.0 MB"},
      {1073741824, "1.0 GB"},
      {2147483648.0, "2.0 GB"},   // beyond the signed 32-bit range
      {5905580032.0, "5.5 GB"},
      {1099511627776.0, "1024.0 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(SizeText(c.size), c.text) << c.size;
}

TEST(StatusDisplayTest, LengthTextRoundsSecondsHalvesToEven) {
  struct Case {
    int32_t ms;
    const char* text;
  };
  const Case cases[] = {{0, "0:00"},     {59400, "0:59"},     {59500, "1:00"},
                        {60500, "1:00"}, {61500, "1:02"},     {3600000, "60:00"},
                        {499, "0:00"},   {2147483647, "35791:24"}};
  for (const Case& c : cases) EXPECT_EQ(LengthText(c.ms), c.text) << c.ms;
}

TEST(StatusDisplayTest, ChannelPeakTakesEveryStepFromFirst) {
  const std::vector<int16_t> block{1, -32768, 5, 7, -3, 2};
  EXPECT_EQ(ChannelPeak(block, 0, 2), 5);
  EXPECT_EQ(ChannelPeak(block, 1, 2), 32768);
  EXPECT_EQ(ChannelPeak(block, 0, 1), 32768);
  EXPECT_EQ(ChannelPeak(block, 6, 2), 0);
  EXPECT_EQ(ChannelPeak({}, 0, 1), 0);
  EXPECT_EQ(ChannelPeak(std::vector<int16_t>(1024, 0), 0, 2), 0);
  EXPECT_EQ(ChannelPeak(block, 0, 0), 0);  // a step below 1 cannot walk the block
  EXPECT_EQ(ChannelPeak(block, -1, 2), 0);
}

TEST(GradientColorTest, ThreeStopsAndNegativeColours) {
  auto rgb = [](int r, int g, int b) { return r + g * 256 + b * 65536; };
  struct Case {
    float value;
    int32_t colour;
  };
  const Case cases[] = {
      {0.0f, 65280}, {0.25f, rgb(112, 212, 17)}, {0.5f, 2271457}, {1.0f, 255}, {0.75f, rgb(240, 84, 17)}};
  for (const Case& c : cases)
    EXPECT_EQ(modDraw::GradientColor(1.0f, c.value, 65280, 2271457, 255), c.colour) << c.value;
  // -13312 splits into red 0, green 204, blue 0.
  EXPECT_EQ(modDraw::GradientColor(1.0f, 1.0f, 0, 0, -13312), rgb(0, 204, 0));
  // Past the end the gradient extrapolates rather than clamps.
  EXPECT_EQ(modDraw::GradientColor(2.0f, 3.0f, 0, rgb(100, 0, 0), rgb(200, 0, 0)), rgb(300, 0, 0));
}

TEST(clsSmoothTest, MeanOfTheLastValuesInTheWindow) {
  clsSmooth s;
  s.SmoothNew(3);
  s.SmoothAdd(5);
  EXPECT_FLOAT_EQ(s.SmoothGetMax(), 5);
  s.SmoothNew(3);
  for (float v : {3.0f, 6.0f, 9.0f}) s.SmoothAdd(v);
  EXPECT_FLOAT_EQ(s.SmoothGetMax(), 6);
  s.SmoothAdd(12);
  EXPECT_FLOAT_EQ(s.SmoothGetMax(), 9);
  s.SmoothAdd(1);
  s.SmoothAdd(1);
  s.SmoothAdd(1);
  EXPECT_FLOAT_EQ(s.SmoothGetMax(), 1);
  clsSmooth empty;
  empty.SmoothAdd(4);
  EXPECT_EQ(empty.SmoothGetMax(), 0);
}

// The meter boxes are 246 x 13 with a frame; the bar's width is taken from the outer size.
class MeterTest : public ::testing::Test {
 protected:
  MeterTest() {
    box.resize(246, 13);
    box.setBackColor(0);
  }
  int BarWidth(int32_t colour) {
    int width = 0;
    while (width < 242 && box.Point(width, 4) == static_cast<platform::COLORREF>(colour)) ++width;
    for (int x = width; x < 242; ++x) EXPECT_EQ(box.Point(x, 4), 0u) << x;
    for (int y = 0; y < 9; ++y) EXPECT_EQ(box.Point(0, y), width > 0 ? static_cast<platform::COLORREF>(colour) : 0u) << y;
    return width;
  }
  platform::PictureBox box;
  clsDraw views;
};

TEST_F(MeterTest, BarLengthAndColourFollowTheLevel) {
  DrawMeter(views, box, 0.5f);
  EXPECT_EQ(BarWidth(2271457), 123);
  DrawMeter(views, box, 0.25f);
  EXPECT_EQ(BarWidth(112 + 212 * 256 + 17 * 65536), 62);  // 61.5 rounds to even
  DrawMeter(views, box, 32768.0f / 32768.0f);
  EXPECT_EQ(BarWidth(255), 242);  // fills the client area
  DrawMeter(views, box, 1.0f / 32768.0f);  // three silent ticks: empty bar
  EXPECT_EQ(BarWidth(65280), 0);
}

}  // namespace
