#pragma once
// Tells a choice made in a combo box's drop-down list (a click on an entry, Enter on it) from
// the other ways the box emits `activated`: Return in its edit field, arrow keys or the wheel
// on the closed box, the completer, and a click on the arrow whose release lands on the list
// that has just opened under the pointer. Only the former is a choice of the list.
#include <QObject>
#include <QPointF>

class QComboBox;

class ComboListChoice : public QObject {
  Q_OBJECT

 public:
  // Watches `combo` (which owns this object) from now on.
  explicit ComboListChoice(QComboBox& combo);

 signals:
  // The user chose the entry `index` in the list.
  void chosen(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Activated(int index);

  QComboBox& combo_;
  bool pressedInList_ = false;
  QPointF boxPress_;  // where the press that opened the list was, in screen coordinates
  bool armed_ = false;
};
