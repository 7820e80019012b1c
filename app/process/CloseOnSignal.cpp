#include "app/process/CloseOnSignal.h"

#include <QApplication>
#include <QDialog>
#include <QThread>

CloseOnSignal::CloseOnSignal(QWidget& window) : window_(&window) {
  retry_.setInterval(10);
  connect(&retry_, &QTimer::timeout, this, &CloseOnSignal::TryClose);
  connect(&signals_, &TerminationSignals::received, this, &CloseOnSignal::Received);
}

void CloseOnSignal::Received() {
  if (retry_.isActive()) return;  // already closing
  retry_.start();
  TryClose();
}

void CloseOnSignal::TryClose() {
  if (!window_) {
    retry_.stop();
    return;
  }
  if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    return;
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    // As cancelled: a message box without a cancel button may refuse a plain close.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    return;
  }
  // A dialog's or menu's own event loop still has to return before the window may go.
  if (QThread::currentThread()->loopLevel() > 1) return;
  retry_.stop();
  window_->close();
}
