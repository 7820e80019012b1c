#pragma once
// Timed recording: a start at a clock time (the next time it comes, today or tomorrow) and/or a
// stop once the take holds a given length. The start is polled against the clock, so it also
// fires while the window is hidden in the tray; the stop is counted in recorded audio, so the
// file ends at the asked length to the sample, whatever the device's pace.
#include <QDateTime>
#include <QObject>
#include <QTime>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/system/Clock.h"

class RecordTimer : public QObject {
  Q_OBJECT

 public:
  explicit RecordTimer(QObject* parent = nullptr);

  // The wall clock it reads; tests put in one of their own.
  void setClock(std::shared_ptr<const platform::WallClock> clock);
  // The clock's time of day, local.
  QDateTime Now() const;

  // Arms the timer; a start time that has passed today means tomorrow. durationMs 0: no stop.
  // Returns false (and stays as it was) when neither is given.
  bool Arm(std::optional<QTime> start, int64_t durationMs);
  void Cancel();
  bool Armed() const { return startAt_.isValid() || durationMs_ > 0; }
  bool Waiting() const { return startAt_.isValid(); }
  QDateTime StartAt() const { return startAt_; }
  int64_t DurationMs() const { return durationMs_; }

  // The take hooks of the window. A take started while a stop is armed ends at the duration;
  // a take that ends disarms the stop.
  void TakeStarted();
  void TakeStopped();
  // How many of `bytes` just recorded still belong to the take (all of them without a stop).
  int32_t Admit(int32_t bytes, int32_t bytesPerSec, int32_t frameBytes);
  // The take has reached its length.
  bool TakeDone() const { return durationMs_ > 0 && done_; }

  // Status-bar texts: "将于 21:00:00 开始" and the countdown while waiting.
  QString WaitingText() const;
  QString CountdownText() const;
  // What a timed take still has to record when it holds `elapsedMs`; -1 without a stop.
  int64_t TimeLeftMs(int64_t elapsedMs) const;

 signals:
  void startDue();
  void changed();

 private:
  void Tick();

  std::shared_ptr<const platform::WallClock> clock_;
  QTimer poll_;
  QDateTime startAt_;
  int64_t durationMs_ = 0;
  int64_t takeBytes_ = 0;
  bool done_ = false;
};
