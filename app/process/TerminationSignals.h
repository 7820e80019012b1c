#pragma once
// SIGTERM, SIGINT and SIGHUP (logging out, closing the terminal, Ctrl+C) as a Qt signal in the
// event loop. The handler only writes the signal's number into a pipe (a self-pipe); a socket
// notifier reads it back on the main thread. One instance at a time; the handlers that were
// in place return when it is destroyed.
#include <QObject>

#include <array>
#include <memory>

#include <signal.h>

#include "platform/system/UniqueFd.h"

class QSocketNotifier;

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // False when the pipe or the handlers could not be set up; the signals then act as before.
  bool active() const { return active_; }

 signals:
  void received(int signal);

 private:
  void Drain();

  platform::UniqueFd readEnd_;
  platform::UniqueFd writeEnd_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::array<struct sigaction, 3> previous_{};
  bool active_ = false;
};
