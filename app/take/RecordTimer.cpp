/*
 * Holds a pending start and a length limit, either of which may be armed alone. While a start is
 * pending, Tick polls the clock and emits startDue once it is reached; the limit then applies
 * through Admit, which the recording side asks about each block. takeBytes_ and done_ belong to
 * the current take, so TakeStarted has to clear them before its first block.
 */
#include "app/take/RecordTimer.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

namespace {

QString Hms(int64_t ms) {
  // Rounds up to whole seconds, so a countdown shows 0:00:01 until the time is really up; 1001 ms
  // shows as 0:00:02.
  const int64_t s = std::max<int64_t>(0, (ms + 999) / 1000);
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600)
      .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

RecordTimer::RecordTimer(QObject* parent)
    : QObject(parent), clock_(std::make_shared<platform::SystemWallClock>()) {
  poll_.setInterval(200);
  connect(&poll_, &QTimer::timeout, this, &RecordTimer::Tick);
}

void RecordTimer::setClock(std::shared_ptr<const platform::WallClock> clock) {
  clock_ = clock ? std::move(clock) : std::make_shared<platform::SystemWallClock>();
}

QDateTime RecordTimer::Now() const {
  using std::chrono::milliseconds;
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<milliseconds>(clock_->Now().time_since_epoch()).count());
}

bool RecordTimer::Arm(std::optional<QTime> start, int64_t durationMs) {
  // An invalid time counts as none given. Both checks come before any member changes, so a refused
  // call leaves the earlier arming intact.
  if (start && !start->isValid()) start.reset();
  if (!start && durationMs <= 0) return false;
  startAt_ = {};
  if (start) {
    const QDateTime now = Now();
    QDateTime at(now.date(), *start);
    // A start equal to the present moment also goes to tomorrow.
    if (at <= now) at = at.addDays(1);
    startAt_ = at;
    poll_.start();
  } else {
    poll_.stop();
  }
  durationMs_ = std::max<int64_t>(0, durationMs);
  takeBytes_ = 0;
  done_ = false;
  emit changed();
  return true;
}

void RecordTimer::Cancel() {
  poll_.stop();
  startAt_ = {};
  durationMs_ = 0;
  takeBytes_ = 0;
  done_ = false;
  emit changed();
}

void RecordTimer::Tick() {
  if (!startAt_.isValid() || Now() < startAt_) return;
  // The start is cleared before the signals go out: a take begun from startDue must already find
  // Waiting() false, or Admit would not limit it.
  poll_.stop();
  startAt_ = {};
  emit changed();
  emit startDue();
}

// Leaves durationMs_ alone, so a stop armed beforehand applies to this take.
void RecordTimer::TakeStarted() {
  takeBytes_ = 0;
  done_ = false;
}

void RecordTimer::TakeStopped() {
  if (durationMs_ <= 0 || startAt_.isValid()) return;  // a start still to come keeps its stop
  durationMs_ = 0;
  takeBytes_ = 0;
  done_ = false;
  emit changed();
}

int32_t RecordTimer::Admit(int32_t bytes, int32_t bytesPerSec, int32_t frameBytes) {
  if (durationMs_ <= 0 || startAt_.isValid() || bytesPerSec <= 0) return bytes;
  const int64_t frame = std::max(frameBytes, 1);
  // Rounded down to whole frames: 333 ms at 176400 bytes per second is 58741 bytes, or 58740 with
  // 4-byte frames.
  const int64_t limit = durationMs_ * bytesPerSec / 1000 / frame * frame;
  const int64_t left = std::max<int64_t>(0, limit - takeBytes_);
  // Only the block that crosses the limit is cut. With 57600 of 58740 bytes taken, a block of 4800
  // gets 1140 admitted, and later ones get 0.
  const int32_t admitted = static_cast<int32_t>(std::min<int64_t>(bytes, left));
  takeBytes_ += admitted;
  if (takeBytes_ >= limit) done_ = true;
  return admitted;
}

QString RecordTimer::WaitingText() const {
  if (!startAt_.isValid()) return {};
  return QCoreApplication::translate("RecordTimer", "将于 %1 开始").arg(startAt_.toString(QStringLiteral("HH:mm:ss")));
}

QString RecordTimer::CountdownText() const {
  if (!startAt_.isValid()) return {};
  return QCoreApplication::translate("RecordTimer", "还有 ") + Hms(Now().msecsTo(startAt_));
}

int64_t RecordTimer::TimeLeftMs(int64_t elapsedMs) const {
  if (durationMs_ <= 0 || startAt_.isValid()) return -1;
  return std::max<int64_t>(0, durationMs_ - elapsedMs);
}

