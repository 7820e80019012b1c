// Pixel rules of the drawing calls on a real picture box image.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/desktop/Gdi.h"
#include "platform/desktop/PictureBox.h"

using namespace platform;

namespace {

// A COLORREF holds red in its lowest byte and blue in its third, the reverse of the usual RRGGBB
// notation.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kBlue = 0xFF0000;

// Without a frame the image is the full 20 by 10, or 200 pixels, and its black background lets 0
// stand for "not painted" in the tests.
class GdiTest : public ::testing::Test {
 protected:
  GdiTest() {
    box.setBorderStyle(PictureBox::BorderStyle::None);
    box.resize(20, 10);
    box.setBackColor(0);
  }
  // Pixels of one colour as a set of "x,y" strings, for compact expectations.
  int Count(COLORREF color) {
    // Reads through Point, which compares as COLORREF; the image's own pixels keep red and blue
    // the other way round.
    int n = 0;
    const QImage& img = box.image();
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += box.Point(x, y) == color;
    return n;
  }
  PictureBox box;
};

TEST_F(GdiTest, FillRectLeavesOutRightAndBottomEdges) {
  // Right and bottom are exclusive, so this covers x 2 to 5 and y 3 to 4, eight pixels.
  const RECT r{2, 3, 6, 5};
  GdiObject brush(CreateSolidBrush(kRed));
  ASSERT_NE(FillRect(box.hDC(), &r, static_cast<HBRUSH>(brush.get())), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
      EXPECT_EQ(box.Point(x, y), inside ? kRed : 0u) << x << "," << y;
    }
}

TEST_F(GdiTest, FillRectClipsAndIgnoresEmptyOrUnknown) {
  GdiObject brush(CreateSolidBrush(kGreen));
  const RECT huge{-100, -100, 1000, 1000};
  EXPECT_NE(FillRect(box.hDC(), &huge, brush.get()), 0);
  EXPECT_EQ(Count(kGreen), 200);
  // Right lies left of left and bottom above top. The box is cleared first so that green left from
  // the huge fill can't be mistaken for a new one.
  const RECT inverted{6, 5, 2, 3};
  box.Cls();
  FillRect(box.hDC(), &inverted, brush.get());
  EXPECT_EQ(Count(kGreen), 0);
  const RECT r{0, 0, 5, 5};
  // Neither number is a handle obtained from a create call or a box here; an unknown DC and an
  // unknown brush must both return 0 and leave the picture alone.
  EXPECT_EQ(FillRect(box.hDC() + 999999, &r, brush.get()), 0);
  EXPECT_EQ(FillRect(box.hDC(), &r, 12345), 0);
  EXPECT_EQ(Count(kGreen), 0);
}

TEST_F(GdiTest, RectangleOutlinesWithPenAndFillsInterior) {
  box.setForeColor(kRed);
  box.setFillColor(kBlue);
  box.setFillStyle(PictureBox::FillStyle::Solid);
  // The exclusive edges put the outline on columns 1 and 5 and rows 1 and 4, which leaves x 2 to 4
  // and y 2 to 3 for the fill.
  ASSERT_NE(Rectangle(box.hDC(), 1, 1, 6, 5), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      COLORREF expected = 0;
      if (x >= 1 && x <= 5 && y >= 1 && y <= 4)
        expected = (x == 1 || x == 5 || y == 1 || y == 4) ? kRed : kBlue;
      EXPECT_EQ(box.Point(x, y), expected) << x << "," << y;
    }
}

TEST_F(GdiTest, RectangleWithTransparentFillKeepsInterior) {
  GdiObject brush(CreateSolidBrush(kGreen));
  const RECT all{0, 0, 20, 10};
  FillRect(box.hDC(), &all, brush.get());
  box.setForeColor(kRed);
  box.setFillStyle(PictureBox::FillStyle::Transparent);
  Rectangle(box.hDC(), 0, 0, 20, 10);
  // Two rows of 20 and two columns of 8, the corners counted once, make 56. With the 144 green
  // pixels inside that accounts for all 200.
  EXPECT_EQ(Count(kRed), 2 * 20 + 2 * 8);
  EXPECT_EQ(Count(kGreen), 18 * 8);
}

TEST_F(GdiTest, LineToLeavesOutEndPointAndMovesCurrentPosition) {
  box.setForeColor(kRed);
  // Starts at -1 so that the zeros below prove the call wrote the old position.
  POINT previous{-1, -1};
  MoveToEx(box.hDC(), 2, 2, &previous);
  EXPECT_EQ(previous.x, 0);
  EXPECT_EQ(previous.y, 0);
  LineTo(box.hDC(), 7, 2);  // horizontal: 2..6
  LineTo(box.hDC(), 7, 6);  // vertical: y 2..5 at x 7
  LineTo(box.hDC(), 4, 9);  // diagonal: (7,6) (6,7) (5,8)
  // Each line begins on the pixel the one before left out: (7,2) is painted by the second line and
  // (7,6) by the third. The last end point, (4,9), stays black yet becomes the current position.
  std::vector<std::pair<int, int>> expected{{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2},
                                            {7, 3}, {7, 4}, {7, 5}, {7, 6}, {6, 7}, {5, 8}};
  for (auto [x, y] : expected) EXPECT_EQ(box.Point(x, y), kRed) << x << "," << y;
  EXPECT_EQ(Count(kRed), static_cast<int>(expected.size()));
  EXPECT_EQ(box.Point(4, 9), 0u);
  MoveToEx(box.hDC(), 0, 0, &previous);
  EXPECT_EQ(previous.x, 4);
  EXPECT_EQ(previous.y, 9);
}

TEST_F(GdiTest, LineToPaintsOneConnectedPixelPerStep) {
  box.setForeColor(kGreen);
  MoveToEx(box.hDC(), 0, 0, nullptr);
  LineTo(box.hDC(), 19, 7);  // x-major: one pixel per column 0..18
  EXPECT_EQ(Count(kGreen), 19);
  for (int x = 0; x < 19; ++x) {
    int hits = 0;
    for (int y = 0; y < 10; ++y) hits += box.Point(x, y) == kGreen;
    EXPECT_EQ(hits, 1) << x;
  }
  EXPECT_EQ(box.Point(0, 0), kGreen);
}

TEST_F(GdiTest, LineFromFarOutsideIsClippedNotSlow) {
  box.setForeColor(kBlue);
  // The two ends are 4,000,000,000 apart, more than a 32-bit signed int can hold, so the
  // difference needs wider arithmetic, and walking it pixel by pixel would take far too long.
  MoveToEx(box.hDC(), -2000000000, 5, nullptr);
  LineTo(box.hDC(), 2000000000, 5);
  EXPECT_EQ(Count(kBlue), 20);
  box.Cls();
  // The exact diagonal shows that clipping keeps the line in place: the box is 10 high, so just
  // (0,0) to (9,9) are visible.
  MoveToEx(box.hDC(), -2000000000, -2000000000, nullptr);
  LineTo(box.hDC(), 2000000000, 2000000000);
  EXPECT_EQ(Count(kBlue), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(box.Point(i, i), kBlue) << i;
  box.Cls();
  MoveToEx(box.hDC(), 3, 3, nullptr);
  LineTo(box.hDC(), 3, 3);  // zero length paints nothing
  EXPECT_EQ(box.Point(3, 3), 0u);
}

TEST_F(GdiTest, BrushesAreFreedOnceAndCallsOnStaleHandlesFail) {
  // Counts are compared with this start value, as other objects may already exist.
  const size_t before = GdiObjectCount();
  {
    GdiObject a(CreateSolidBrush(kRed));
    GdiObject b(CreateSolidBrush(kRed));
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(GdiObjectCount(), before + 2);
  }
  EXPECT_EQ(GdiObjectCount(), before);
  const HBRUSH h = CreateSolidBrush(kRed);
  EXPECT_EQ(DeleteObject(h), 1);
  EXPECT_EQ(DeleteObject(h), 0);
  // Outlives its box on purpose: once the box is gone, the lookup must give null and drawing must
  // return 0.
  HDC stale;
  {
    PictureBox gone;
    stale = gone.hDC();
  }
  EXPECT_EQ(PictureBox::FromHDC(stale), nullptr);
  EXPECT_EQ(LineTo(stale, 1, 1), 0);
  EXPECT_EQ(Rectangle(stale, 0, 0, 1, 1), 0);
}

TEST(PictureBoxTest, ClientAreaExcludesFrameAndFollowsResize) {
  PictureBox box;
  // The default frame takes 2 pixels on each side, so 103 by 22 leaves 99 by 18.
  box.resize(103, 22);
  EXPECT_EQ(box.ScaleWidth(), 99);
  EXPECT_EQ(box.ScaleHeight(), 18);
  EXPECT_EQ(box.image().size(), QSize(99, 18));
  EXPECT_EQ(box.image().format(), QImage::Format_RGB32);
  box.setBorderStyle(PictureBox::BorderStyle::None);
  EXPECT_EQ(box.image().size(), QSize(103, 22));
}

TEST(PictureBoxTest, AutoRedrawKeepsPictureAcrossResize) {
  // With AutoRedraw the red pixel survives the resize; without it the whole image returns to the
  // back colour. The newly gained area has the back colour in both cases.
  for (bool autoRedraw : {true, false}) {
    PictureBox box;
    box.setBorderStyle(PictureBox::BorderStyle::None);
    box.setAutoRedraw(autoRedraw);
    box.resize(10, 10);
    box.setBackColor(kBlue);
    box.PSet(3, 4, kRed);
    box.resize(30, 30);
    EXPECT_EQ(box.Point(3, 4), autoRedraw ? kRed : kBlue);
    EXPECT_EQ(box.Point(25, 25), kBlue);
  }
}

TEST(PictureBoxTest, WidgetPaintShowsTheImageInsideTheFrame) {
  PictureBox box;
  box.resize(12, 12);
  box.setBackColor(kGreen);
  box.PSet(0, 0, kRed);
  const QImage shot = box.grab().toImage();
  // Image pixel (0,0) lies at (2,2) in the widget, inside the 2-pixel frame.
  EXPECT_EQ(shot.pixel(2, 2), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(6, 6), qRgb(0, 255, 0));
  EXPECT_NE(shot.pixel(0, 0), qRgb(0, 255, 0));
}

TEST(PictureBoxTest, PSetAndLineMoveTheCurrentPoint) {
  PictureBox box;
  box.setBorderStyle(PictureBox::BorderStyle::None);
  box.resize(10, 10);
  box.setForeColor(kGreen);
  box.PSet(1.5, 2.5, kRed);  // halves to even: (2, 2)
  EXPECT_EQ(box.Point(2, 2), kRed);
  // Runs from the point PSet left, (2,2), to (5,2), as 2.4 rounds to 2. It draws in the fore
  // colour and leaves out its end, which still becomes the current point.
  box.Line(5, 2.4);
  EXPECT_EQ(box.CurrentX(), 5);
  EXPECT_EQ(box.Point(3, 2), kGreen);
  EXPECT_EQ(box.Point(4, 2), kGreen);
  EXPECT_EQ(box.Point(5, 2), 0u);
  box.Cls();
  EXPECT_EQ(box.CurrentX(), 0);
  EXPECT_EQ(box.Point(3, 2), 0u);
}

}  // namespace
