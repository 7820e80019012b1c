#pragma once
// Ends the program on SIGTERM, SIGINT or SIGHUP as a close of its main window would: the
// recording stops and its file is completed, then the window unloads and the program exits
// normally. Open menus and dialogs are closed first (as cancelled), and the window closes
// once their event loops have returned, so nothing still running in them outlives the window.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/process/TerminationSignals.h"

class CloseOnSignal : public QObject {
  Q_OBJECT

 public:
  explicit CloseOnSignal(QWidget& window);
  bool active() const { return signals_.active(); }

 private:
  void Received();
  void TryClose();

  QPointer<QWidget> window_;
  TerminationSignals signals_;
  QTimer retry_;
};
