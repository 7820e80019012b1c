/*
 * Collects the peaks of one take in a fixed number of bins and paints them across the current
 * width, with markers and the playback position on top. setTake must come first: it sets the
 * length that AddPeak, XOf and clicks divide by, and clears the old peaks. While the length is 0,
 * peaks and clicks are ignored. Clicks only emit seekRequested; the position line moves when
 * setPosition is called.
 */
#include "app/window/TakeOverview.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int kMarkerReach = 4;  // pixels either side of a marker's line that a click takes as it
constexpr int kFlag = 6;
}  // namespace

TakeOverview::TakeOverview(QWidget* parent) : QWidget(parent), peaks_(kBins, 0.0f) {
  setMinimumHeight(56);
  setCursor(Qt::PointingHandCursor);
}

void TakeOverview::setTake(int64_t lengthMs, std::vector<Marker> markers) {
  lengthMs_ = std::max<int64_t>(lengthMs, 0);
  markers_ = std::move(markers);
  std::fill(peaks_.begin(), peaks_.end(), 0.0f);
  // A negative position draws no line.
  position_ = -1;
  update();
}

void TakeOverview::clear() { setTake(0, {}); }

void TakeOverview::AddPeak(int64_t fromMs, int64_t durationMs, float peak) {
  if (lengthMs_ <= 0) return;
  // With a length of 8000 ms a bin covers 20 ms. Audio from 100 for 60 ms ends with ms 159 and
  // fills bins 5 to 7; without the "- 1" it would spill into bin 8. A bin keeps its largest peak,
  // so the order of calls does not matter.
  const auto bin = [&](int64_t ms) { return std::clamp<int64_t>(ms * kBins / lengthMs_, 0, kBins - 1); };
  for (int64_t b = bin(fromMs), last = bin(fromMs + std::max<int64_t>(durationMs - 1, 0)); b <= last; ++b)
    peaks_[size_t(b)] = std::max(peaks_[size_t(b)], std::min(peak, 1.0f));
  update();
}

void TakeOverview::setPosition(int64_t ms) {
  if (ms == position_) return;
  position_ = ms;
  update();
}

int TakeOverview::XOf(int64_t ms) const {
  if (lengthMs_ <= 0) return 0;
  // Scaled by width() - 1 so that the take's end falls on the last visible column.
  return static_cast<int>(std::clamp<int64_t>(ms * (width() - 1) / lengthMs_, 0, width() - 1));
}

int TakeOverview::MarkerX(size_t index) const {
  // Marker places are in microseconds, the rest of the widget counts in milliseconds.
  return index < markers_.size() ? XOf(static_cast<int64_t>(markers_[index].frame / 1000)) : -1;
}

void TakeOverview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  const int mid = height() / 2;
  p.setPen(QColor(0, 200, 0));
  for (int x = 0; x < width(); ++x) {
    // Each column reads one bin: at 200 pixels column 10 shows bin 20, and beyond 400 pixels
    // neighbouring columns share bins.
    const float peak = peaks_[size_t(std::min<int64_t>(int64_t(x) * kBins / std::max(width(), 1), kBins - 1))];
    // A full peak stops short of the edges: at height 56 it is 26 pixels each way from row 28.
    const int h = static_cast<int>(std::lround(peak * (mid - 2)));
    p.drawLine(x, mid - h, x, mid + h);
  }
  p.setPen(QColor(255, 170, 0));
  p.setBrush(QColor(255, 170, 0));
  for (size_t i = 0; i < markers_.size(); ++i) {
    const int x = MarkerX(i);
    p.drawLine(x, 0, x, height());
    const QPoint flag[3] = {{x, 0}, {x + kFlag, 0}, {x, kFlag}};
    p.drawPolygon(flag, 3);
  }
  if (position_ >= 0) {
    p.setPen(Qt::white);
    const int x = XOf(position_);
    p.drawLine(x, 0, x, height());
  }
}

void TakeOverview::mousePressEvent(QMouseEvent* event) {
  if (lengthMs_ <= 0 || event->button() != Qt::LeftButton) return;
  const int x = static_cast<int>(event->position().x());
  // The nearest marker within reach wins over the place itself.
  int best = kMarkerReach + 1;
  int64_t target = int64_t(x) * lengthMs_ / std::max(width() - 1, 1);
  for (size_t i = 0; i < markers_.size(); ++i) {
    const int distance = std::abs(MarkerX(i) - x);
    // Starting at reach + 1 accepts a distance of exactly 4 pixels. At equal distance the earlier
    // marker in the list stays.
    if (distance < best) {
      best = distance;
      target = static_cast<int64_t>(markers_[i].frame / 1000);
    }
  }
  emit seekRequested(std::clamp<int64_t>(target, 0, lengthMs_));
}
