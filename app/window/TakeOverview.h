#pragma once
// A small picture of one take: its peaks from start to end, its markers as lines with a flag, and
// where playback stands. A click on a marker's flag or line seeks to the marker, anywhere else to
// that place.
#include <QWidget>

#include <cstdint>
#include <vector>

#include "encoding/Marker.h"

class TakeOverview : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBins = 400;

  explicit TakeOverview(QWidget* parent = nullptr);

  // A new take of `lengthMs` with markers placed in microseconds; its peaks follow.
  void setTake(int64_t lengthMs, std::vector<Marker> markers);
  void clear();
  // Peak (0..1) of the audio from `fromMs` for `durationMs`.
  void AddPeak(int64_t fromMs, int64_t durationMs, float peak);
  void setPosition(int64_t ms);
  const std::vector<float>& Peaks() const { return peaks_; }
  // The place of a marker as drawn (for tests and for clicks).
  int MarkerX(size_t index) const;

 signals:
  void seekRequested(int64_t ms);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int XOf(int64_t ms) const;

  int64_t lengthMs_ = 0;
  std::vector<Marker> markers_;
  std::vector<float> peaks_;
  int64_t position_ = -1;
};
