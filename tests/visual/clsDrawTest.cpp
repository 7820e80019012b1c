// Waveform, spectrum and meter drawing on real picture boxes of the main window's size.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "platform/desktop/Gdi.h"
#include "platform/desktop/PictureBox.h"
#include "visual/clsDraw.h"

using platform::COLORREF;
using platform::PictureBox;

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;
const double kPi = 4.0 * std::atan(1.0);

// A box as the main window sets up its views: black background and solid black fill, with the
// sunken frame, so a 103 x 22 box has a 99 x 18 client area.
class DrawTest : public ::testing::Test {
 protected:
  DrawTest() {
    box.resize(103, 22);
    box.setBackColor(kBlack);
    box.setFillColor(kBlack);
    box.setFillStyle(PictureBox::FillStyle::Solid);
  }
  // The rectangle is far larger than any box used here, so clipping makes it cover the whole
  // picture.
  void Paint(COLORREF color) {
    const platform::RECT all{0, 0, 10000, 10000};
    platform::GdiObject brush(platform::CreateSolidBrush(color));
    platform::FillRect(box.hDC(), &all, brush.get());
  }
  // Rows painted white in each column.
  std::vector<std::vector<int>> WhiteRows() {
    const QImage& img = box.image();
    // Rows are collected from top to bottom, so front() is the highest white pixel of a column and
    // back() the lowest.
    std::vector<std::vector<int>> rows(static_cast<size_t>(img.width()));
    for (int x = 0; x < img.width(); ++x)
      for (int y = 0; y < img.height(); ++y)
        if (box.Point(x, y) == kWhite) rows[static_cast<size_t>(x)].push_back(y);
    return rows;
  }
  // GoogleTest builds a new fixture for each test, so no peaks or pixels carry over from one test
  // to another.
  PictureBox box;
  clsDraw views;
};

using AmplitudesTest = DrawTest;

// Silence maps to the middle row, 18 / 2 = 9.
TEST_F(AmplitudesTest, SilentBlockDrawsFlatLineAtMid) {
  Paint(0x123456);
  const std::vector<int16_t> block(1024, 0);
  views.DrawAmplitudes(block, box);
  const auto rows = WhiteRows();
  // spp 10, last 96: the line runs from x = 0 to 97; (98, mid) is the unpainted end point.
  for (int x = 0; x < 99; ++x) {
    if (x <= 97) {
      EXPECT_EQ(rows[x], std::vector<int>{9}) << x;
    } else {
      EXPECT_TRUE(rows[x].empty()) << x;
    }
  }
  for (int y = 0; y < 18; ++y) EXPECT_NE(box.Point(50, y), 0x123456u);  // old picture gone
}

// The swing is mid - 2 = 7 rows around row 9, and positive values go down: 32767 lands on 9 + 7 =
// 16. -32768 / 32767 is slightly below -1 and is clamped, which gives 9 - 7 = 2.
TEST_F(AmplitudesTest, FullScaleLinesSitTwoPixelsFromTheEdges) {
  struct Case {
    int16_t value;
    int row;
  };
  for (Case c : {Case{32767, 16}, Case{-32768, 2}}) {
    const std::vector<int16_t> block(1024, c.value);
    views.DrawAmplitudes(block, box);
    const QImage& img = box.image();
    for (int x = 1; x <= 96; ++x) EXPECT_EQ(box.Point(x, c.row), kWhite) << c.value << " x " << x;
    // After column 96 the line heads back to the middle row, so it has left the extreme row at 97.
    EXPECT_EQ(box.Point(97, c.row), kBlack);
    for (int x = 0; x < img.width(); ++x)
      for (int y : {0, 1, 17}) EXPECT_EQ(box.Point(x, y), kBlack) << x << "," << y;
    EXPECT_EQ(box.Point(98, 9), kBlack);
  }
}

// 5,120 samples in 99 columns: 52 samples a column over 96 columns, the last 128 unshown.
TEST_F(AmplitudesTest, ColumnsAverageTheirShareOfTheBlock) {
  std::vector<int16_t> block(5120, 0);
  // Column x averages samples (x - 1) * 52 up to x * 52 - 1, so column 96 starts at 95 * 52 =
  // 4,940.
  std::fill(block.begin() + 95 * 52, block.begin() + 96 * 52, int16_t{32767});  // column 96
  std::fill(block.end() - 128, block.end(), int16_t{32767});                  // never shown
  // The mean is 1/52 of full scale, and 7 / 52 = 0.13 of a row is lost in rounding.
  block[52] = 32767;  // column 2: mean 32767 / 52 rounds to the middle row
  views.DrawAmplitudes(block, box);
  const auto rows = WhiteRows();
  // Only the top pixel is checked because column 95 can also hold part of the steep line down to
  // (96, 16).
  for (int x = 1; x <= 95; ++x) EXPECT_EQ(rows[x].front(), 9) << x;
  EXPECT_EQ(rows[96].back(), 16);
  EXPECT_EQ(box.Point(96, 16), kWhite);
}

TEST_F(AmplitudesTest, NeverReadsPastTheBlockWhateverTheWidth) {
  // The block is the first 1,024 zeros; anything read beyond it is full scale and would lift
  // the line off the middle row.
  std::vector<int16_t> buffer(4096, 32767);
  std::fill(buffer.begin(), buffer.begin() + 1024, int16_t{0});
  const std::span<const int16_t> block(buffer.data(), 1024);
  for (int width = 97; width <= 400; ++width) {
    // The frame takes 4 pixels, so the client area is exactly width wide.
    box.resize(width + 4, 22);
    views.DrawAmplitudes(block, box);
    const auto rows = WhiteRows();
    int painted = 0;
    for (const auto& r : rows) {
      for (int y : r) ASSERT_EQ(y, 9) << "width " << width;
      painted += static_cast<int>(r.size());
    }
    const int spp = static_cast<int>(std::nearbyint(1023.0 / width));
    // Both limits occur in this range. Width 97 gives spp 11 and min(94, 93) = 93 columns; width
    // 400 gives spp 3 and min(397, 341) = 341.
    const int columns = std::min(width - 3, 1024 / spp);
    // The two extra pixels are the start at x = 0 and the one just after the last column.
    ASSERT_EQ(painted, columns + 2) << "width " << width;
  }
}

TEST_F(AmplitudesTest, NarrowWidthDropsTheColumnsThatWouldOverrun) {
  box.resize(97 + 4, 22);  // spp 11, 94 columns would need 1,034 samples
  const std::vector<int16_t> block(1024, 32767);
  views.DrawAmplitudes(block, box);
  // 1,024 samples hold 93 whole groups of 11, so column 94 is already on the way back to the
  // middle.
  for (int x = 1; x <= 93; ++x) EXPECT_EQ(box.Point(x, 16), kWhite) << x;
  EXPECT_EQ(box.Point(94, 16), kBlack);
}

TEST_F(AmplitudesTest, DrawsNothingWhenTheBoxIsTooWideForTheBlock) {
  Paint(0x00FF00);
  const QImage before = box.image().copy();
  // Size 0 stops at the empty check. The others stop because the samples per column round to 0, as
  // 48 / 99 = 0.48 does for size 49. Both returns come before the old picture is erased.
  for (size_t n : {size_t{0}, size_t{1}, size_t{10}, size_t{49}}) {
    const std::vector<int16_t> block(n, 1000);  // last index / 99 rounds to 0
    views.DrawAmplitudes(block, box);
    EXPECT_EQ(box.image(), before) << n;
  }
}

class FrequenciesTest : public DrawTest {
 protected:
  // bin counts cycles per 1,024 samples whatever n is; a fractional bin spreads the tone over its
  // neighbours. The amplitude must stay within 32767 to fit the sample type.
  static std::vector<int16_t> Tone(size_t n, double bin, double amplitude) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
      s[i] = static_cast<int16_t>(std::nearbyint(amplitude * std::sin(2.0 * kPi * bin * i / 1024.0)));
    return s;
  }
  // Band values from a direct transform of the windowed first 1,024 samples.
  static std::array<double, 22> ReferenceBands(const std::vector<int16_t>& s) {
    std::array<float, 110> m{};
    for (int k = 1; k < 110; ++k) {
      std::complex<double> sum;
      for (int n = 0; n < 1024; ++n) {
        const double t = n * 2.0 * kPi / 1023.0;
        const double w = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t);
        sum += s[n] * w * std::polar(1.0, 2.0 * kPi * n * k / 1024.0);
      }
      // A full-scale tone on a whole bin comes to about 0.84 here, well over the cap, and so ends
      // as 1.0. Storing floats follows the rounding in DrawFrequencies.
      m[k] = static_cast<float>(std::min(std::abs(sum) / 256.0 / 32767.0, 0.2) / 0.2);
    }
    std::array<double, 22> bands{};
    double acc = 0;
    for (int b = 0; b < 22; ++b) {
      // Bins that are multiples of 5 belong to no band: band 0 takes 1 to 4, band 1 takes 6 to 9.
      for (int k = 5 * b + 1; k <= 5 * b + 4; ++k) acc += m[k];
      const double weight = (1.0 - std::cos((b + 3) * 2.0 * kPi / 25.0)) * 0.5;
      acc = (weight + 1.0) * acc / 3.0;
      // Only the stored band is capped; acc goes on to the next band uncapped.
      bands[b] = std::min(acc, 1.0);
    }
    return bands;
  }
  // Every pixel of the box against the bars that the current peaks call for.
  void ExpectBars() {
    const auto& peaks = views.Peaks();
    const QImage& img = box.image();
    const int h = img.height();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < img.width(); ++x) {
        COLORREF expected = kBlack;
        // Each band has four columns, three painted and one gap: band 0 covers x = 4 to 6 and
        // leaves 7 black.
        const int b = x / 4 - 1;
        if (x >= 4 && x % 4 != 3 && b < 22) {
          const double p = peaks[b];
          // With h = 18, a peak of 0 gives top 16, which is already the excluded bottom, so no
          // pixel is expected. A peak of 1 gives -2, raised to 2.
          const int top = std::max(2, static_cast<int>(std::nearbyint(h - h * p)) - 2);
          if (y >= top && y < h - 2)
            expected = 255u + 256u * static_cast<COLORREF>(std::nearbyint(p * 255.0)) + 50u * 65536u;
        }
        ASSERT_EQ(box.Point(x, y), expected) << x << "," << y;
      }
  }
};

TEST_F(FrequenciesTest, BandsFollowTheWindowedSpectrum) {
  for (double bin : {7.0, 22.0, 60.3}) {
    // A new object for each tone, since peaks left by the previous tone fall by only 0.07 a call
    // and would hide lower bands.
    clsDraw fresh;
    // The block is longer than the transform on purpose: only its first 1,024 samples may count.
    const auto block = Tone(5120, bin, 8000.0);
    fresh.DrawFrequencies(block, box);
    const auto expected = ReferenceBands(block);
    for (int b = 0; b < 22; ++b) EXPECT_NEAR(fresh.Peaks()[b], expected[b], 1e-5) << bin << " band " << b;
  }
}

TEST_F(FrequenciesTest, BarsAreDrawnFromThePeaks) {
  views.DrawFrequencies(Tone(1024, 22.0, 32767.0), box);
  // Bin 22 lies in band 4, which sums bins 21 to 24. The window spreads the tone so that 21, 22
  // and 23 all reach 1.0; with a factor of 1.59 / 3 the band passes 1 and the peak is capped
  // exactly there.
  EXPECT_EQ(views.Peaks()[4], 1.0);
  ExpectBars();
  // Band 4 is still at 0.93 or more from the first tone, so this picture mixes falling and newly
  // raised bars.
  views.DrawFrequencies(Tone(1024, 45.5, 3000.0), box);
  ExpectBars();
}

TEST_F(FrequenciesTest, PeaksFallByStepsToEmptyWithinFifteenCalls) {
  views.DrawFrequencies(Tone(1024, 22.0, 32767.0), box);
  auto previous = views.Peaks();
  const std::vector<int16_t> silent(1024, 0);
  // Fourteen steps of 0.07 take off 0.98 and the fifteenth reaches 1.05, so even a full peak ends
  // at exactly 0.
  for (int call = 1; call <= 15; ++call) {
    views.DrawFrequencies(silent, box);
    for (int b = 0; b < 22; ++b) EXPECT_NEAR(views.Peaks()[b], std::max(previous[b] - 0.07, 0.0), 1e-12);
    previous = views.Peaks();
  }
  for (double p : views.Peaks()) EXPECT_EQ(p, 0.0);
  ExpectBars();
}

TEST_F(FrequenciesTest, ShortBlockChangesNothing) {
  // The transform object is created by the first block that is long enough, not by the
  // constructor.
  EXPECT_EQ(views.Transform(), nullptr);
  views.DrawFrequencies(Tone(512, 22.0, 32767.0), box);
  EXPECT_EQ(views.Transform(), nullptr);
  views.DrawFrequencies(Tone(1024, 22.0, 32767.0), box);
  const clsFourier* transform = views.Transform();
  ASSERT_NE(transform, nullptr);
  const auto peaks = views.Peaks();
  const QImage picture = box.image().copy();
  // One sample short: the call must return before the peaks fall, not just before drawing.
  views.DrawFrequencies(std::vector<int16_t>(1023, 0), box);  // last index 1,022
  EXPECT_EQ(views.Peaks(), peaks);
  EXPECT_EQ(box.image(), picture);
  views.DrawFrequencies(std::vector<int16_t>(1024, 0), box);
  EXPECT_EQ(views.Transform(), transform);  // kept, not re-created
}

TEST_F(DrawTest, DrawRectFillsExclusiveEdgesAndFreesItsBrush) {
  const size_t brushes = platform::GdiObjectCount();
  views.DrawRect(box.hDC(), 3, 4, 10, 6, 0x2233FF);
  EXPECT_EQ(platform::GdiObjectCount(), brushes);
  int filled = 0;
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 99; ++x) filled += box.Point(x, y) == 0x2233FFu;
  // Right and bottom are excluded: 10 - 3 = 7 columns by 6 - 4 = 2 rows, with (9, 5) as the last
  // pixel.
  EXPECT_EQ(filled, 7 * 2);
  EXPECT_EQ(box.Point(3, 4), 0x2233FFu);
  EXPECT_EQ(box.Point(9, 5), 0x2233FFu);
}

}  // namespace
