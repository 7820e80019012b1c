#include "platform/desktop/PictureBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace platform {
namespace {

constexpr int kFrame = 2;  // width of the sunken frame of a FixedSingle box
const QEvent::Type kShowChanges = static_cast<QEvent::Type>(QEvent::registerEventType());

// Device contexts are handed out once and never reused, so a stale handle finds nothing.
std::unordered_map<HDC, PictureBox*>& Boxes() {
  static std::unordered_map<HDC, PictureBox*> boxes;
  return boxes;
}
HDC g_nextHdc = 0x5000;

}  // namespace

int32_t NearestPixel(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::clamp(v, -2147483648.0, 2147483647.0)));
}

QRgb ToQRgb(COLORREF color) { return qRgb(color & 255, (color >> 8) & 255, (color >> 16) & 255); }

COLORREF FromQRgb(QRgb rgb) {
  return static_cast<COLORREF>(qRed(rgb)) | static_cast<COLORREF>(qGreen(rgb)) << 8 |
         static_cast<COLORREF>(qBlue(rgb)) << 16;
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent), hdc_(g_nextHdc++) {
  Boxes()[hdc_] = this;
  setContentsMargins(kFrame, kFrame, kFrame, kFrame);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

PictureBox::~PictureBox() { Boxes().erase(hdc_); }

PictureBox* PictureBox::FromHDC(HDC hdc) {
  auto it = Boxes().find(hdc);
  return it == Boxes().end() ? nullptr : it->second;
}

double PictureBox::ScaleWidth() const { return std::max(0, contentsRect().width()); }
double PictureBox::ScaleHeight() const { return std::max(0, contentsRect().height()); }

void PictureBox::setBackColor(COLORREF color) {
  backColor_ = color;
  Surface().fill(ToQRgb(color));
  Changed();
}

void PictureBox::setBorderStyle(BorderStyle style) {
  borderStyle_ = style;
  const int m = style == BorderStyle::FixedSingle ? kFrame : 0;
  setContentsMargins(m, m, m, m);
  update();
}

QImage& PictureBox::Surface() {
  const QSize size(static_cast<int>(ScaleWidth()), static_cast<int>(ScaleHeight()));
  if (image_.size() != size) {
    QImage next(size, QImage::Format_RGB32);
    next.fill(ToQRgb(backColor_));
    if (autoRedraw_ && !image_.isNull()) {
      QPainter p(&next);
      p.drawImage(0, 0, image_);
    }
    image_ = std::move(next);
  }
  return image_;
}

const QImage& PictureBox::image() { return Surface(); }

COLORREF PictureBox::Point(int x, int y) {
  const QImage& img = Surface();
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return 0xFFFFFFFFu;
  return FromQRgb(img.pixel(x, y));
}

void PictureBox::Cls() {
  Surface().fill(ToQRgb(backColor_));
  currentX_ = 0;
  currentY_ = 0;
  Changed();
}

void PictureBox::PSet(double x, double y, COLORREF color) {
  PaintPixel(NearestPixel(x), NearestPixel(y), color);
  currentX_ = x;
  currentY_ = y;
}

void PictureBox::Line(double x, double y) {
  PaintLine(NearestPixel(currentX_), NearestPixel(currentY_), NearestPixel(x), NearestPixel(y), foreColor_);
  currentX_ = x;
  currentY_ = y;
}

void PictureBox::Line(double x1, double y1, double x2, double y2, COLORREF color) {
  PaintLine(NearestPixel(x1), NearestPixel(y1), NearestPixel(x2), NearestPixel(y2), color);
  currentX_ = x2;
  currentY_ = y2;
}

void PictureBox::PaintPixel(int x, int y, COLORREF color) {
  QImage& img = Surface();
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return;
  reinterpret_cast<QRgb*>(img.scanLine(y))[x] = ToQRgb(color);
  Changed();
}

void PictureBox::PaintFill(int left, int top, int right, int bottom, COLORREF color) {
  QImage& img = Surface();
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, img.width());
  bottom = std::min(bottom, img.height());
  if (left >= right || top >= bottom) return;
  const QRgb rgb = ToQRgb(color);
  for (int y = top; y < bottom; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    std::fill(row + left, row + right, rgb);
  }
  Changed();
}

void PictureBox::PaintLine(int x0, int y0, int x1, int y1, COLORREF color) {
  QImage& img = Surface();
  const int64_t dx = std::llabs(static_cast<int64_t>(x1) - x0);
  const int64_t dy = std::llabs(static_cast<int64_t>(y1) - y0);
  const int sx = x1 >= x0 ? 1 : -1;
  const int sy = y1 >= y0 ? 1 : -1;
  const QRgb rgb = ToQRgb(color);
  // Step i of n along the major axis; the minor coordinate is the Bresenham choice
  // floor((2 * i * minor + major) / (2 * major)). Only the steps whose major coordinate lies in
  // the picture are visited, so a line from far outside costs no more than one across it.
  const bool xMajor = dx >= dy;
  const int64_t major = xMajor ? dx : dy;
  const int64_t minor = xMajor ? dy : dx;
  const int64_t start = xMajor ? x0 : y0;
  const int smajor = xMajor ? sx : sy;
  const int64_t extent = xMajor ? img.width() : img.height();
  if (major == 0) return;  // a line to its own start paints nothing
  // Range of i with 0 <= start + smajor * i < extent, intersected with 0 <= i < major.
  int64_t lo = 0;
  int64_t hi = major - 1;
  if (smajor > 0) {
    lo = std::max(lo, -start);
    hi = std::min(hi, extent - 1 - start);
  } else {
    lo = std::max(lo, start - (extent - 1));
    hi = std::min(hi, start);
  }
  bool painted = false;
  for (int64_t i = lo; i <= hi; ++i) {
    const int64_t m = start + smajor * i;
    // 128-bit: with both ends far outside, 2 * i * minor exceeds 64 bits.
    const auto step = static_cast<int64_t>((__int128{2} * i * minor + major) / (__int128{2} * major));
    const int64_t n = (xMajor ? y0 : x0) + (xMajor ? sy : sx) * step;
    const int64_t x = xMajor ? m : n;
    const int64_t y = xMajor ? n : m;
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) continue;
    reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(y)))[x] = rgb;
    painted = true;
  }
  if (painted) Changed();
}

// Drawing a frame touches the picture many times; the screen is asked for one repaint after all
// of it, and none when the frame came out the same as the one shown.
void PictureBox::Changed() {
  if (checkPending_) return;
  checkPending_ = true;
  QCoreApplication::postEvent(this, new QEvent(kShowChanges));
}

void PictureBox::ShowChanges() {
  checkPending_ = false;
  // A hidden box is painted in full from the image when it is shown.
  if (!isVisible()) return;
  if (image_ == shown_) return;
  shown_ = image_;
  update();
}

bool PictureBox::event(QEvent* event) {
  if (event->type() == kShowChanges) {
    ShowChanges();
    return true;
  }
  return QWidget::event(event);
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  if (borderStyle_ == BorderStyle::FixedSingle && r.width() >= 2 * kFrame && r.height() >= 2 * kFrame) {
    // Sunken frame: dark outer and inner edges at the top left, light at the bottom right.
    const int x1 = r.right();
    const int y1 = r.bottom();
    p.setPen(QColor(128, 128, 128));
    p.drawLine(0, 0, x1 - 1, 0);
    p.drawLine(0, 0, 0, y1 - 1);
    p.setPen(QColor(64, 64, 64));
    p.drawLine(1, 1, x1 - 2, 1);
    p.drawLine(1, 1, 1, y1 - 2);
    p.setPen(QColor(255, 255, 255));
    p.drawLine(0, y1, x1, y1);
    p.drawLine(x1, 0, x1, y1);
    p.setPen(QColor(212, 208, 200));
    p.drawLine(1, y1 - 1, x1 - 1, y1 - 1);
    p.drawLine(x1 - 1, 1, x1 - 1, y1 - 1);
  }
  p.drawImage(contentsRect().topLeft(), Surface());
}

void PictureBox::resizeEvent(QResizeEvent* event) {
  Surface();
  QWidget::resizeEvent(event);
}

}  // namespace platform
