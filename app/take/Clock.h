#pragma once
// Wall-clock time for the features that act at a time of day; tests put in a clock of their own.
#include <QDateTime>

class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime Now() const = 0;
};

class SystemClock : public Clock {
 public:
  QDateTime Now() const override { return QDateTime::currentDateTime(); }
};
