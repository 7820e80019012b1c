#include "app/window/ComboListChoice.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <utility>

ComboListChoice::ComboListChoice(QComboBox& combo) : QObject(&combo), combo_(combo) {
  // Installed after the box's own list handling, so these filters see each event first.
  combo_.installEventFilter(this);
  combo_.view()->installEventFilter(this);
  combo_.view()->viewport()->installEventFilter(this);
  connect(&combo_, &QComboBox::activated, this, &ComboListChoice::Activated);
}

void ComboListChoice::Activated(int index) {
  if (std::exchange(armed_, false)) emit chosen(index);
}

bool ComboListChoice::eventFilter(QObject* watched, QEvent* event) {
  QAbstractItemView* view = combo_.view();
  const QEvent::Type type = event->type();
  if (watched == &combo_) {
    if (type == QEvent::MouseButtonPress)
      boxPress_ = static_cast<QMouseEvent*>(event)->globalPosition();
    else if (type == QEvent::KeyPress)
      armed_ = false;
  } else if (watched == view) {
    if (type == QEvent::Show) {
      armed_ = pressedInList_ = false;
    } else if (type == QEvent::Hide) {
      // The list hides before it reports the choice; forget an unused arming only afterwards.
      QTimer::singleShot(0, this, [this] { armed_ = pressedInList_ = false; });
    } else if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
      // The list takes Enter already as a shortcut override, before any key press.
      const int key = static_cast<QKeyEvent*>(event)->key();
      armed_ = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
    }
  } else if (watched == view->viewport()) {
    if (type == QEvent::MouseButtonPress) {
      pressedInList_ = true;
    } else if (type == QEvent::MouseButtonRelease) {
      // A press in the list, or a drag from the box onto an entry; a release where the
      // pressing pointer still is only ends the click that opened the list.
      const QPointF release = static_cast<QMouseEvent*>(event)->globalPosition();
      const bool dragged = (release - boxPress_).manhattanLength() >= QApplication::startDragDistance();
      armed_ = pressedInList_ || dragged;
      pressedInList_ = false;
    }
  }
  return false;
}
